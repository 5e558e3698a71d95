/*
 * Starts the mail engine's operations for the test account and reads back what the store and the
 * test service then hold. Network operations return an Outcome at once for the caller to wait on,
 * while triage and saving run the main loop until their callback has come. Folder passes report to
 * nobody, so their end is worked out from the service's request count, the open background tasks
 * and two queues. Store look-ups copy plain values out of a fresh context, so a test compares what
 * was written and holds no live record. Service look-ups copy out of the mailbox in the same way.
 */
#include "e2e/EngineSteps.h"

#include <mutex>

#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MailProcessing/ZPMailTriager.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::e2e {

using mailprocessing::ZPMailFetcher;

// Returns before the reply is in: the Outcome and the callback taken from it share their state, so
// the caller's waitFor sees the result arrive later. The listing, fetching and searching steps
// below work alike.
Outcome EngineSteps::checkMail(const std::string& fid, std::size_t numberOfMessages) {
    Outcome outcome;
    ZPMailFetcher::checkMailForAccount(account(), folder(fid), numberOfMessages, outcome.callback());
    return outcome;
}

Outcome EngineSteps::listMessages(const std::string& fid, std::size_t start, std::size_t count) {
    Outcome outcome;
    ZPMailFetcher::listMessagesForAccount(account(), folder(fid), start, count, outcome.callback());
    return outcome;
}

Outcome EngineSteps::fetchMessage(const std::string& fid, const std::string& mid) {
    Outcome outcome;
    ZPMailFetcher::fetchMessageForAccount(account(), folder(fid), mid, outcome.callback());
    return outcome;
}

Outcome EngineSteps::search(const std::string& query) {
    Outcome outcome;
    // The Inbox is only the folder handed to the search. The hits are not looked for there: the
    // fault table finds them in the folder with id "%40S%40Search".
    ZPMailFetcher::searchMessagesWithQuery(query, account(), folder("Inbox"), outcome.callback());
    return outcome;
}

Outcome EngineSteps::download(const std::string& fid, const std::string& mid, const std::string& name,
                              std::shared_ptr<std::optional<Bytes>> data) {
    Outcome outcome;
    auto record = attachment(fid, mid, name);
    EXPECT_TRUE(record) << "no attachment " << name;
    // Copied into the lambda below, because the bytes may arrive after this function has returned.
    auto done = outcome.callback();
    mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().storeAttachment(
        record, [done, data](const std::optional<Bytes>& bytes) {
            // Stored before the outcome is completed, so that a caller woken by the outcome finds
            // the bytes already in place. Without bytes, `data` becomes nullopt and the outcome
            // fails.
            if (data) *data = bytes;
            done(bytes.has_value());
        });
    return outcome;
}

namespace {

// Runs a triage operation on one message and waits for its local callback.
bool triage(
    EngineSteps& steps, const std::string& fid, const std::string& mid,
    const std::function<void(const mailprocessing::ZPMessageList&, mailprocessing::ZPTriageCallback)>& op) {
    auto f = steps.folder(fid);
    auto m = f ? f->zp_messageWithID(mid) : nullptr;
    EXPECT_TRUE(m) << "no message " << mid << " in " << fid;
    // EXPECT_TRUE records the failure but does not leave the function, so this return keeps a null
    // message out of the list given to `op`.
    if (!m) return false;
    // 0 means no answer yet, 1 success, 2 failure; a plain bool could not tell a refused change
    // from one still under way. It is shared because the callback may still come after the wait
    // has timed out and this frame is gone.
    auto done = std::make_shared<std::atomic<int>>(0);
    op({m}, [done](bool ok) { *done = ok ? 1 : 2; });
    EXPECT_TRUE(EngineHarness::runMainUntil([&] { return *done != 0; })) << "no triage callback";
    // A time-out leaves the value at 0, so it gives false just as a reported failure (2) does;
    // only the time-out is also recorded as a test failure.
    return *done == 1;
}

}  // namespace

bool EngineSteps::markRead(const std::string& fid, const std::string& mid, bool read) {
    return triage(*this, fid, mid, [read](const auto& list, auto cb) {
        mailprocessing::ZPMailTriager::markMessages(list, read, std::move(cb));
    });
}

bool EngineSteps::toggleStar(const std::string& fid, const std::string& mid) {
    return triage(*this, fid, mid, [](const auto& list, auto cb) {
        mailprocessing::ZPMailTriager::changeMessagesFlagState(list, std::move(cb));
    });
}

bool EngineSteps::move(const std::string& fid, const std::string& mid, const std::string& toFid) {
    return triage(*this, fid, mid, [toFid](const auto& list, auto cb) {
        mailprocessing::ZPMailTriager::moveMessages(list, toFid, std::move(cb));
    });
}

bool EngineSteps::deleteForever(const std::string& fid, const std::string& mid) {
    return triage(*this, fid, mid, [](const auto& list, auto cb) {
        mailprocessing::ZPMailTriager::permanentlyDeleteMessages(list, std::move(cb));
    });
}

// Unlike the triage steps above, this does not wait: the caller gets the Outcome and can check it
// against a fault on the request.
Outcome EngineSteps::emptyFolder(const std::string& fid) {
    Outcome outcome;
    mailprocessing::ZPMailTriager::emptyFolder(folder(fid), outcome.callback());
    return outcome;
}

std::optional<std::int64_t> EngineSteps::pendingTtl(const std::string& mid) {
    std::optional<std::int64_t> ttl;
    // A new context for each call, since callers poll this while the engine changes the record
    // elsewhere.
    auto context = freshContext();
    context->performAndWait([&] {
        store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
        // A settled change is detached from its account and only purged the
        // next time the store opens: what is pending is what the account holds.
        request.predicate = store::Predicate::parse("account.email = %@ and mid = %@",
                                                    {store::Value(std::string(kUser)), store::Value(mid)})
                                .value();
        auto found = context->fetch(request);
        // ASSERT_TRUE returns from the lambda only. The method then gives none, with the failed
        // fetch recorded against the test.
        ASSERT_TRUE(found);
        if (found->empty()) return;
        auto record = recordCast<ZPLocallyModifiedMessage>(found->front());
        // A record without a time to live counts as 0, not as none, so it still reads as pending.
        // Callers rely on the difference: none means the change has gone, while a number lower
        // than before means a try was spent.
        ttl = record->ttl().value_or(0);
    });
    return ttl;
}

// Waits only for the syncer's own callback, not for the service's answer. A caller that needs the
// result must go on to watch the request count and pendingTtl.
void EngineSteps::pushPendingChanges() {
    auto handed = std::make_shared<std::atomic<bool>>(false);
    mailprocessing::ZPMailSyncer::sharedInstance().syncAllLocallyModifiedMessagesForAccount(
        account(), [handed] { *handed = true; });
    EXPECT_TRUE(runMainUntil([&] { return handed->load(); })) << "the push never started";
}

// Gives a base that callers adjust before saving: an answer replaces the type and adds the
// reference ids, and an edit sets messageManagedObjectID so that the existing record is written
// again.
mailprocessing::ZPComposedMail EngineSteps::composedMail(const std::string& subject,
                                                         const std::string& body) {
    mailprocessing::ZPComposedMail mail;
    mail.accountObjectID = account()->objectID();
    mail.messageType = kZPMessageTypeNew;
    mail.fromEmail = kUser;
    mail.toRecipientInfos = {ZPRecipientInfo(std::string("Sam Rivera"), kFriend)};
    mail.subject = subject;
    mail.body = body;
    return mail;
}

namespace {

// `Saver` needs a static create taking the mail and a saveMail on what it returns. Any callback
// already set on the mail is replaced.
template <typename Saver>
store::ObjectID saveThrough(mailprocessing::ZPComposedMail mail) {
    struct Written {
        std::mutex mutex;
        store::ObjectID id;
        bool done = false;
    };
    // Shared with the callback, which may outlive this call if the wait times out. The mutex makes
    // the id and the flag change together for a reader on another thread.
    auto written = std::make_shared<Written>();
    mail.callback = [written](const Result<store::ObjectID>& saved) {
        std::lock_guard lock(written->mutex);
        // A failed save still sets `done`, so the wait ends at once and the caller gets a null id;
        // the expectation below fails only when no callback came.
        if (saved) written->id = *saved;
        written->done = true;
    };
    Saver::create(std::move(mail))->saveMail();
    const bool done = EngineHarness::runMainUntil([&] {
        // Held for one check at a time, so the callback can take the lock between two polls.
        std::lock_guard lock(written->mutex);
        return written->done;
    });
    EXPECT_TRUE(done) << "the saver never wrote the message";
    std::lock_guard lock(written->mutex);
    return written->id;
}

// Runs the main loop until everything `queue` was given so far has run.
bool drain(const dispatch::QueuePtr& queue) {
    // The marker is queued last, so its running shows that the earlier blocks are finished,
    // provided the queue runs its blocks one at a time and in order.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    queue->async([drained] { *drained = true; });
    return EngineHarness::runMainUntil([&] { return drained->load(); });
}

}  // namespace

store::ObjectID EngineSteps::saveDraft(mailprocessing::ZPComposedMail mail) {
    return saveThrough<mailprocessing::ZPDraftSaver>(std::move(mail));
}

store::ObjectID EngineSteps::sendMail(mailprocessing::ZPComposedMail mail) {
    return saveThrough<mailprocessing::ZPOutboxSaver>(std::move(mail));
}

// Only starts the pass. To wait for it, read the request count first, call this, then pass that
// count to folderProcessorSettled. The same goes for processDrafts.
void EngineSteps::processOutbox() {
    mailprocessing::ZPFolderProcessor::sharedInstance().processMessagesInOutboxForAccountObjectID(
        account()->objectID());
}

void EngineSteps::processDrafts() {
    mailprocessing::ZPFolderProcessor::sharedInstance().processMessagesInDraftFolderForAccountWithObjectID(
        account()->objectID());
}

// `before` must be read ahead of whatever starts the pass: with 1 request counted earlier, the
// wait ends at the 2nd. Read too late, it would already include the request and the wait would run
// out. The order of the waits matters too, since no task is open before the pass begins, and a
// check for zero tasks alone would succeed too soon.
Outcome EngineSteps::folderProcessorSettled(const std::string& request, std::size_t before,
                                            const std::function<bool()>& done) {
    using mailprocessing::ZPBackgroundTasks;
    using mailprocessing::ZPFolderProcessor;
    // The pass opens its task before the request goes and closes it in the
    // request's callback, on the main queue; a failure then queues the
    // release of the message for the next pass.
    bool settled = runMainUntil([&] { return service_->requestCount(request) > before; }) &&
                   runMainUntil([] { return ZPBackgroundTasks::shared().openTaskCount() == 0; }) &&
                   drain(ZPFolderProcessor::messageSendQueue()) && drain(ZPFolderProcessor::saveDraftQueue());
    EXPECT_TRUE(settled) << "the folder processor never settled after " << request;
    Outcome outcome;
    // The outcome is complete before it is returned, and `done` is asked only once the pass has
    // settled. A pass that settled without reaching its goal gives a failed outcome but no test
    // failure, which is how a faulty send is told from a hung one.
    outcome.callback()(settled && done());
    return outcome;
}

// A failed ASSERT leaves only this method and the caller runs on, so a caller must look for
// recorded failures before it trusts the setup, as the fault table does.
void EngineSteps::signInAndCheckInbox() {
    ASSERT_TRUE(signIn());
    auto outcome = checkMail();
    ASSERT_TRUE(waitFor(outcome, "the first check of the Inbox"));
    ASSERT_TRUE(outcome.succeeded()) << "the first check of the Inbox failed";
}

std::string EngineSteps::localMid(const std::string& fid, const std::string& subject) {
    // Kept in a local because the iterator below points into it. If several messages share the
    // subject, the first in the view's order is returned.
    const auto view = localView();
    auto f = view.find(fid);
    if (f == view.end()) return {};
    for (const auto& [mid, m] : f->second)
        if (m.subject == subject) return mid;
    return {};
}

namespace {

// Inside the record's context.
StoredMessage describeRecord(const ZPMessage& m) {
    // Most absent fields become "", 0 or false and can't be told from stored ones. The body stays
    // optional, because a message listed without its body must differ from one whose body is
    // empty.
    StoredMessage s;
    s.mid = m.mid().value_or("");
    s.body = m.body();
    for (const auto& r : m.to()) s.to.push_back(r->email().value_or(""));
    // Each attachment adds one entry to all three lists, so index i names the same file in each;
    // an entry must be added even when its value is absent.
    for (const auto& x : m.attachments()) {
        s.attachments.push_back(x->name().value_or(""));
        auto data = x->dataCachedLocally();
        // No kept data gives nullopt, whereas a kept file of zero bytes gives an empty string.
        s.keptData.push_back(data ? std::optional<std::string>(std::string(data->begin(), data->end()))
                                  : std::nullopt);
        s.uploadIds.push_back(x->uploadId().value_or(""));
    }
    if (auto f = m.folder()) s.fid = f->fid().value_or("");
    s.imid = m.imid().value_or("");
    s.subject = m.subject().value_or("");
    s.refFid = m.refFid().value_or("");
    s.refMid = m.refMid().value_or("");
    s.msgType = m.msgType().value_or(0);
    s.sent = m.sent().value_or(false);
    s.retrieved = m.retrieved().value_or(false);
    s.draft = m.draft().value_or(false);
    return s;
}

}  // namespace

std::optional<StoredMessage> EngineSteps::storedMessage(const std::string& fid, const std::string& mid) {
    std::optional<StoredMessage> out;
    // The record is used only inside performAndWait on its own context; what leaves is a copy. A
    // missing account, folder or message gives none.
    auto context = freshContext();
    context->performAndWait([&] {
        auto a = ZPAccount::zp_fetchAccountWithEmailAddress(kUser, context);
        auto f = a ? a->zp_folderWithID(fid) : nullptr;
        auto m = f ? f->zp_messageWithID(mid) : nullptr;
        if (m) out = describeRecord(*m);
    });
    return out;
}

// Finds the message by its record, so it still works after a send has moved it to another folder
// or a save has given it a new mid, where the look-up by folder and mid would miss it.
std::optional<StoredMessage> EngineSteps::storedMessage(const store::ObjectID& id) {
    std::optional<StoredMessage> out;
    // saveDraft and sendMail give a null id when nothing was written, and that reads as no message
    // here.
    if (!id) return out;
    auto context = freshContext();
    context->performAndWait([&] {
        if (auto m = recordCast<ZPMessage>(context->existingObjectWithID(id))) out = describeRecord(*m);
    });
    return out;
}

std::vector<testservice::Message> EngineSteps::serviceMessages(const std::string& fid,
                                                               const std::string& subject,
                                                               const std::string& email) {
    // Messages are copied while the mailbox is lent to the lambda, so the result stays valid as
    // the service goes on. An unknown account or folder gives an empty list.
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<testservice::Message> found;
        auto* a = mailbox.account(email);
        auto* f = a ? a->folder(fid) : nullptr;
        if (!f) return found;
        f->forEach([&](const testservice::Message& m) {
            if (m.subject == subject) found.push_back(m);
        });
        return found;
    });
}

std::shared_ptr<ZPAttachment> EngineSteps::attachment(const std::string& fid, const std::string& mid,
                                                      const std::string& name) {
    auto f = folder(fid);
    auto m = f ? f->zp_messageWithID(mid) : nullptr;
    if (!m) return nullptr;
    for (const auto& x : m->attachments())
        if (x->name() == name) return x;
    return nullptr;
}

std::string EngineSteps::serviceAttachmentData(const std::string& fid, const std::string& mid,
                                               const std::string& name) {
    // The return type is spelled out because `return {}` gives the compiler nothing to deduce it
    // from. An empty result can mean a missing folder, message or attachment as well as an empty
    // file.
    return service_->withMailbox([&](testservice::Mailbox& mailbox) -> std::string {
        auto* f = mailbox.account(kUser)->folder(fid);
        const auto* m = f ? f->find(mid) : nullptr;
        if (!m) return {};
        for (const auto& x : m->attachments)
            if (x.name == name) return x.data;
        return {};
    });
}

}  // namespace pellam::e2e
