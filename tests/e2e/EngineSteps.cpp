#include "e2e/EngineSteps.h"

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPMailFetcher.h"

namespace pellam::e2e {

using mailprocessing::ZPMailFetcher;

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
    ZPMailFetcher::searchMessagesWithQuery(query, account(), folder("Inbox"), outcome.callback());
    return outcome;
}

Outcome EngineSteps::download(const std::string& fid, const std::string& mid, const std::string& name,
                              std::shared_ptr<std::optional<Bytes>> data) {
    Outcome outcome;
    auto record = attachment(fid, mid, name);
    EXPECT_TRUE(record) << "no attachment " << name;
    auto done = outcome.callback();
    mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().storeAttachment(
        record, [done, data](const std::optional<Bytes>& bytes) {
            if (data) *data = bytes;
            done(bytes.has_value());
        });
    return outcome;
}

void EngineSteps::signInAndCheckInbox() {
    ASSERT_TRUE(signIn());
    auto outcome = checkMail();
    ASSERT_TRUE(waitFor(outcome, "the first check of the Inbox"));
    ASSERT_TRUE(outcome.succeeded()) << "the first check of the Inbox failed";
}

std::string EngineSteps::localMid(const std::string& fid, const std::string& subject) {
    const auto view = localView();
    auto f = view.find(fid);
    if (f == view.end()) return {};
    for (const auto& [mid, m] : f->second)
        if (m.subject == subject) return mid;
    return {};
}

std::optional<StoredMessage> EngineSteps::storedMessage(const std::string& fid, const std::string& mid) {
    std::optional<StoredMessage> out;
    auto context = freshContext();
    context->performAndWait([&] {
        auto a = ZPAccount::zp_fetchAccountWithEmailAddress(kUser, context);
        auto f = a ? a->zp_folderWithID(fid) : nullptr;
        auto m = f ? f->zp_messageWithID(mid) : nullptr;
        if (!m) return;
        StoredMessage s;
        s.mid = mid;
        s.body = m->body();
        for (const auto& r : m->to()) s.to.push_back(r->email().value_or(""));
        for (const auto& x : m->attachments()) s.attachments.push_back(x->name().value_or(""));
        out = std::move(s);
    });
    return out;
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
