#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "Common/AttachmentLocalCache.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "MailProcessing/ZPMailSaver.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "NERIT/ZPURLParameterEncoder.h"
#include "support/DeepJSON.h"
#include "support/DiskFaults.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPBackgroundTasks;
using mailprocessing::ZPComposedMail;
using mailprocessing::ZPDraftSaver;
using mailprocessing::ZPFolderProcessor;
using mailprocessing::ZPOutboxSaver;
using nlohmann::json;
using test::DiskFaults;
using test::DiskFaultScope;
using testservice::Fault;

// What the store holds for one message.
struct Stored {
    bool exists = false;
    std::string fid, mid, imid, subject;
    bool sent = false, retrieved = false, draft = false, replied = false, forwarded = false;
    std::uint64_t msgType = 0;
    std::vector<std::string> attachments;  // compose ids, in order
};

class FolderProcessorTest : public OutboxServiceTest {
  protected:
    void SetUp() override {
        // Before the store opens: saves can be made to fail on the disk.
        DiskFaults::install();
        OutboxServiceTest::SetUp();
        seedOriginal();
        // The demo mailbox holds a draft of its own.
        service_->withMailbox([](testservice::Mailbox& m) {
            m.account(kEmail)->folder("Draft")->clear();
            return 0;
        });
    }

    static ZPFolderProcessor& processor() { return ZPFolderProcessor::sharedInstance(); }

    ZPComposedMail mail(ZPMessageType type, const std::string& subject) {
        ZPComposedMail m;
        m.accountObjectID = accountID_;
        m.messageType = type;
        m.fromEmail = kEmail;
        m.toRecipientInfos = {{"Sam", "sam@pellam.test"}};
        m.subject = subject;
        m.body = "Body of " + subject;
        return m;
    }

    // Hands `m` to a saver; the record's id once the saver called back, or
    // nothing when it did not within `limit`.
    template <typename Saver>
    std::optional<store::ObjectID> saveWithin(ZPComposedMail m, std::chrono::seconds limit) {
        auto done = std::make_shared<std::promise<Result<store::ObjectID>>>();
        m.callback = [done](const Result<store::ObjectID>& saved) { done->set_value(saved); };
        Saver::create(std::move(m))->saveMail();
        auto future = done->get_future();
        if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
        const auto saved = future.get();
        EXPECT_TRUE(saved) << saved.error().description;
        return saved ? std::optional(*saved) : std::nullopt;
    }

    // Saves through the saver; gives the record's id once it is stored.
    template <typename Saver>
    store::ObjectID save(ZPComposedMail m) {
        auto id = saveWithin<Saver>(std::move(m), std::chrono::seconds(30));
        EXPECT_TRUE(id) << "the saver never called back";
        return id.value_or(store::ObjectID());
    }

    // Waits until the processor's queues have run what they were given, no
    // send or save is open, and `done` holds.
    bool settle(const std::function<bool()>& done = [] { return true; }) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // A result can start further work on a queue (a release, another
            // pass), whose result comes on the main queue again.
            for (int round = 0; round < 3; ++round) {
                ZPFolderProcessor::messageSendQueue()->sync([] {});
                ZPFolderProcessor::saveDraftQueue()->sync([] {});
                mailprocessing::ZPMailSyncer::sharedInstance().queue()->sync([] {});
                nerit::ZPNeritApiCall::queue()->barrierSync([] {});
                if (!runMainUntil([] { return ZPBackgroundTasks::shared().openTaskCount() == 0; },
                                  std::chrono::seconds(60)))
                    return false;
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            runMainUntil(done, std::chrono::milliseconds(100));
        }
    }

    void outboxPass() { processor().processMessagesInOutboxForAccountObjectID(accountID_); }
    void draftPass() { processor().processMessagesInDraftFolderForAccountWithObjectID(accountID_); }

    Stored stored(const store::ObjectID& id) {
        return inFreshContext([&](const ContextPtr& c) {
            Stored s;
            auto m = recordCast<ZPMessage>(c->existingObjectWithID(id));
            if (!m) return s;
            s.exists = true;
            if (auto f = m->folder()) s.fid = f->fid().value_or("");
            s.mid = m->mid().value_or("");
            s.imid = m->imid().value_or("");
            s.subject = m->subject().value_or("");
            s.sent = m->sent().value_or(false);
            s.retrieved = m->retrieved().value_or(false);
            s.draft = m->draft().value_or(false);
            s.replied = m->replied().value_or(false);
            s.forwarded = m->forwarded().value_or(false);
            s.msgType = m->msgType().value_or(0);
            for (const auto& a : m->attachments()) s.attachments.push_back(a->composeId().value_or(""));
            return s;
        });
    }

    // The account's triage changes not yet accepted by the service.
    std::size_t pendingChanges() {
        return inFreshContext([&](const ContextPtr& c) -> std::size_t {
            return recordCast<ZPAccount>(c->existingObjectWithID(accountID_))
                ->locallyModifiedMessages()
                .size();
        });
    }

    std::size_t messagesIn(const std::string& fid) {
        return inFreshContext([&](const ContextPtr& c) -> std::size_t {
            auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
            auto folder = account->zp_folderWithID(fid);
            return folder ? folder->messages().size() : 0;
        });
    }

    // The subjects of a folder of the service, newest first.
    std::vector<std::string> serviceSubjects(const std::string& fid) {
        return service_->withMailbox([&](testservice::Mailbox& m) {
            std::vector<std::string> subjects;
            m.account(kEmail)->folder(fid)->forEach(
                [&](const testservice::Message& x) { subjects.push_back(x.subject); });
            return subjects;
        });
    }

    // An Outbox message written straight into the store.
    store::ObjectID insertOutboxMessage(const std::string& subject, double received) {
        return inFreshContext([&](const ContextPtr& c) {
            auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
            auto outbox = account->zp_folderWithID(kOutboxFolderID);
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(c);
            m->setSender(ZPRecipient::zp_createRecipientWithEmail(std::string(kEmail), std::string(), c));
            m->addToObject(
                ZPRecipient::zp_createRecipientWithEmail(std::string("sam@pellam.test"), "Sam", c));
            m->setSubject(subject);
            m->setBody("body");
            m->setFid(kOutboxFolderID);
            m->setReceived(received);
            m->setSent(false);
            m->setRetrieved(false);
            m->setMsgType(1);
            m->setMid(m->zp_md5());
            outbox->addMessagesObject(m);
            EXPECT_TRUE(c->save());
            return m->objectID();
        });
    }

    // Closes the store and installs a new one, with the account, in its place
    // (a sign-out and the next sign-in); records made in it from now get ids
    // from `nextMessageKey` on, as the old store's did (ids start again in a
    // new file).
    void replaceStore(std::int64_t nextMessageKey) {
        store_->close();
        store_ = std::make_unique<EngineStore>(home_->path() / "replacement.sqlite");
        stack_ = store().stack();
        accountID_ = inFreshContext([&](const ContextPtr& c) {
            auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(c);
            account->setEmail(kEmail);
            EXPECT_TRUE(account->zp_insertKnownSystemFolders());
            for (;;) {
                auto filler = ZPMessage::zp_insertNewMessageInManagedObjectContext(c);
                const auto key = filler->objectID().primaryKey();
                c->deleteObject(filler);
                if (key + 1 >= nextMessageKey) break;
            }
            EXPECT_TRUE(c->save());
            return account->objectID();
        });
    }

    std::vector<std::string> sentSubjects() {
        std::vector<std::string> out;
        for (const auto& r : service_->requests("SendMessage")) out.push_back(r.params["message"]["subject"]);
        return out;
    }

    // An Inbox message with one image, at the service and in the store.
    void seedOriginal() {
        service_->withMailbox([&](testservice::Mailbox& m) {
            testservice::Message x;
            x.from = {"sam@pellam.test", "Sam"};
            x.to = {{kEmail, "Alex"}};
            x.subject = "Original";
            x.attachments.push_back({"", "", "photo.png", "image", "png", testservice::tinyPng()});
            const auto& delivered = m.deliver(*m.account(kEmail)->folder("Inbox"), std::move(x));
            originalMid_ = delivered.mid;
            originalPid_ = delivered.attachments[0].pid;
            return 0;
        });
        inFreshContext([&](const ContextPtr& c) {
            auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(c);
            m->setMid(originalMid_);
            m->setFid("Inbox");
            m->setRetrieved(true);
            m->setSubject("Original");
            account->zp_folderWithID("Inbox")->addMessagesObject(m);
            EXPECT_TRUE(c->save());
            originalID_ = m->objectID();
        });
    }

    // The service's copies of a message in one of its folders.
    std::vector<testservice::Message> serviceCopies(const std::string& fid, const std::string& subject) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            std::vector<testservice::Message> found;
            mailbox.account(kEmail)->folder(fid)->forEach([&](const testservice::Message& x) {
                if (x.subject == subject) found.push_back(x);
            });
            return found;
        });
    }

    void setSingleUseUploads(bool on) {
        service_->setRules(testservice::ProtocolRules::parse(
            on ? "single-use-uploads=yes" : "single-use-uploads=no", service_->rules()));
    }

    std::string uploadName(const std::string& reference) {
        const std::string id = reference.substr(std::string("upload://").size());
        return service_->withMailbox([&](testservice::Mailbox& m) {
            auto& uploads = m.account(kEmail)->uploads;
            auto it = uploads.find(id);
            return it == uploads.end() ? std::string("(none)") : it->second.name;
        });
    }

    static ZPAttachmentInCompose file(const std::string& name, const std::string& data,
                                      const std::string& partId = "") {
        return ZPAttachmentInCompose::attachmentWithFilename(name, partId, Bytes(data.begin(), data.end()));
    }

    std::string originalMid_, originalPid_;
    store::ObjectID originalID_;
};

TEST_F(FolderProcessorTest, NewReplyAndForwardGoOnceWithTheirActionParametersAndUploads) {
    struct Case {
        const char* what;
        ZPMessageType type;
        bool refersToOriginal;
        std::map<std::string, ZPAttachmentInCompose> attachments;
        const char* action;
        const char* letter;
        // "upload:<file name>" or "message" (the original's part)
        std::vector<std::string> expectedAttachments;
    };
    const std::vector<Case> cases = {
        {"new", kZPMessageTypeNew, false, {}, "SendMessage", "n", {}},
        {"new with two files",
         kZPMessageTypeNew,
         false,
         {{"b_200", file("second.txt", "two")}, {"a_100", file("first.pdf", "one")}},
         "SendMessage",
         "n",
         {"upload:first.pdf", "upload:second.txt"}},
        {"reply", kZPMessageTypeReply, true, {}, "Reply", "r", {}},
        {"reply with a file",
         kZPMessageTypeReply,
         true,
         {{"r_1", file("answer.txt", "a")}},
         "Reply",
         "r",
         {"upload:answer.txt"}},
        {"forward", kZPMessageTypeForward, true, {}, "Forward", "f", {}},
        {"forward with the original's image and a new file",
         kZPMessageTypeForward,
         true,
         {{"photo_1", file("photo.png", "", "PID")}, {"notes_5", file("notes.txt", "n")}},
         "Forward",
         "f",
         {"message", "upload:notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = mail(c.type, c.what);
        if (c.refersToOriginal) {
            m.refFid = "Inbox";
            m.refMid = originalMid_;
        }
        for (auto [composeId, item] : c.attachments) {
            if (item.partID() == "PID") item = file(item.filename(), "", originalPid_);
            m.attachmentData.emplace(composeId, item);
        }
        const auto before = service_->requestCount(c.action);
        const auto uploadsBefore = service_->requestCount("upload");
        const auto id = save<ZPOutboxSaver>(std::move(m));
        ASSERT_TRUE(settle([&] { return stored(id).sent; }));

        ASSERT_EQ(service_->requestCount(c.action), before + 1);
        const json params = service_->requests(c.action).back().params;
        EXPECT_EQ(params["type"], c.letter);
        EXPECT_EQ(params["message"]["subject"], c.what);
        EXPECT_EQ(params["message"]["from"], json({{"email", kEmail}, {"name", ""}}));
        EXPECT_EQ(params["message"]["to"], json::parse(R"([{"email":"sam@pellam.test","name":"Sam"}])"));
        EXPECT_FALSE(params.contains("oldMid"));
        if (c.refersToOriginal) {
            EXPECT_EQ(params["oFid"], "Inbox");
            EXPECT_EQ(params["oMid"], originalMid_);
        } else {
            EXPECT_FALSE(params.contains("oFid"));
            EXPECT_FALSE(params.contains("oMid"));
        }
        const json attachments = params["message"]["simplebody"].value("attachment", json::array());
        ASSERT_EQ(attachments.size(), c.expectedAttachments.size());
        std::size_t uploads = 0;
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            const std::string ref = attachments[i]["attachment"];
            if (c.expectedAttachments[i] == "message") {
                EXPECT_EQ(ref, "message://Inbox/" +
                                   *nerit::ZPURLParameterEncoder::encodeURLParameter(originalMid_) + "/" +
                                   originalPid_);
            } else {
                ++uploads;
                EXPECT_EQ("upload:" + uploadName(ref), c.expectedAttachments[i]) << ref;
            }
        }
        EXPECT_EQ(service_->requestCount("upload"), uploadsBefore + uploads) << "each new file uploaded once";

        const auto record = stored(id);
        EXPECT_EQ(record.fid, kSentFolderID);
        EXPECT_TRUE(record.retrieved);
        EXPECT_EQ(messagesIn(kOutboxFolderID), 0u);
        const auto sentThere = serviceSubjects("Sent");
        EXPECT_EQ(std::count(sentThere.begin(), sentThere.end(), c.what), 1);
    }
    const auto original = stored(originalID_);
    EXPECT_TRUE(original.replied);
    EXPECT_TRUE(original.forwarded);
}

// A file carried from a stored message the service holds no part of (a
// sent copy's picture, forwarded; a reopened draft saved anew because its
// record went) is uploaded from that message's kept file, read before the
// save writes any file: the bytes that go are the original's, and the
// original's file is left as it was. A carried file that is gone fails the
// save instead of sending an empty one.
TEST_F(FolderProcessorTest, AFileCarriedFromAStoredMessageGoesWithItsOwnBytes) {
    const std::string picture = testservice::tinyPng();
    const Bytes bytes(picture.begin(), picture.end());
    struct Case {
        const char* what;
        std::string composeId, source;
        bool sourceKept;
    };
    const Case cases[] = {
        {"a forward under a compose id of its own", "fwd_20.0", "orig_10.0", true},
        {"a draft saved anew under its own compose id", "draft_30.0", "draft_30.0", true},
        {"the original's file gone", "fwd_40.0", "gone_40.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sourceKept) ASSERT_TRUE(AttachmentLocalCache::cacheDataLocally(c.source, bytes));
        auto m = mail(kZPMessageTypeNew, c.what);
        m.attachmentData.emplace(c.composeId,
                                 ZPAttachmentInCompose::carriedAttachment("photo.png", "", c.source));
        auto done = std::make_shared<std::promise<Result<store::ObjectID>>>();
        m.callback = [done](const Result<store::ObjectID>& saved) { done->set_value(saved); };
        ZPOutboxSaver::create(std::move(m))->saveMail();
        auto future = done->get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto saved = future.get();
        if (!c.sourceKept) {
            EXPECT_FALSE(saved) << "a message saved without its file";
            EXPECT_FALSE(AttachmentLocalCache::localCacheExists(c.composeId));
            EXPECT_EQ(messagesIn(kOutboxFolderID), 0u);
            continue;
        }
        ASSERT_TRUE(saved) << saved.error().description;
        ASSERT_TRUE(settle([&] { return stored(*saved).sent; }));
        const json params = service_->requests("SendMessage").back().params;
        const json attachments = params["message"]["simplebody"]["attachment"];
        ASSERT_EQ(attachments.size(), 1u);
        const std::string id =
            attachments[0]["attachment"].get<std::string>().substr(std::string("upload://").size());
        const std::string uploaded = service_->withMailbox([&](testservice::Mailbox& mailbox) {
            const auto& uploads = mailbox.account(kEmail)->uploads;
            const auto it = uploads.find(id);
            return it == uploads.end() ? std::string("(none)") : it->second.data;
        });
        EXPECT_EQ(uploaded, picture) << "the upload is not the original's bytes";
        EXPECT_EQ(AttachmentLocalCache::dataCachedLocally(c.source), std::optional<Bytes>(bytes))
            << "the original's kept file changed";
    }
}

TEST_F(FolderProcessorTest, TheOutboxGoesOutOldestFirst) {
    insertOutboxMessage("third", 300);
    insertOutboxMessage("first", 100);
    insertOutboxMessage("second", 200);
    outboxPass();
    ASSERT_TRUE(settle([&] { return messagesIn(kOutboxFolderID) == 0; }));
    EXPECT_EQ(sentSubjects(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(FolderProcessorTest, AFailedSendStaysAndGoesOnTheNextPass) {
    struct Case {
        const char* what;
        std::string request;
        Fault fault;
        bool withFile;
        bool failsFirst;
    };
    const Case cases[] = {
        {"service error", "SendMessage", Fault::errorCode(2), false, true},
        {"HTTP error", "SendMessage", Fault::httpStatus(503), false, true},
        {"dropped connection", "SendMessage", Fault::dropConnection(), false, true},
        {"failed upload", "upload", Fault::dropConnection(), true, true},
        {"upload reply without id", "upload", Fault::httpStatus(500), true, true},
        // However its error code reads, a reply too deep to take apart is none.
        {"a reply nested 100,000 deep", "SendMessage", Fault::reply(test::nestedEnvelope(0)), false, true},
        {"an error nested 100,000 deep", "SendMessage", Fault::reply(test::nestedEnvelope(2)), false, true},
        // Rejected cookies are refreshed and the send made again at once.
        {"expired cookies", "SendMessage", Fault::errorCode(401), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service_->injectFault(c.request, c.fault);
        auto m = mail(kZPMessageTypeNew, c.what);
        if (c.withFile) m.attachmentData.emplace("f_1", file("f.txt", "data"));
        const auto sendsBefore = service_->requestCount("SendMessage");
        const auto id = save<ZPOutboxSaver>(std::move(m));
        ASSERT_TRUE(settle());
        if (c.failsFirst) {
            const auto waiting = stored(id);
            EXPECT_EQ(waiting.fid, kOutboxFolderID);
            EXPECT_FALSE(waiting.sent);
            EXPECT_EQ(service_->requestCount("SendMessage"), sendsBefore + (c.withFile ? 0 : 1))
                << "nothing is sent before every file is up";

            outboxPass();
            ASSERT_TRUE(settle([&] { return stored(id).sent; }));
        }
        EXPECT_EQ(stored(id).fid, kSentFolderID);
        const auto sentThere = serviceSubjects("Sent");
        EXPECT_EQ(std::count(sentThere.begin(), sentThere.end(), c.what), 1);
    }
}

// An upload's reply that names no file id is the server's text, of any
// length: the log says how long it was, never what it said.
// A reply without a file id is logged by its size; one past what a receipt
// can be is not even taken in. Neither puts its text in the log.
TEST_F(FolderProcessorTest, AnUploadReplyWithoutAnIdIsLoggedByItsSizeNotItsText) {
    struct Case {
        std::size_t filler;
        std::string logged;
    };
    const Case cases[] = {
        {40'000, "No attachment id in the upload's reply ("},
        {200'000, "The reply from " + service_->clientConfiguration().mailHost + " is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filler);
        const std::string reply =
            "<upload><note>" + std::string(c.filler, 'q') + "-the-reply's-own-words</note></upload>";
        service_->injectFault("upload", Fault::reply(reply, 10));
        test::LogCapture log;
        auto m = mail(kZPMessageTypeNew, "no id");
        m.attachmentData.emplace("f_1", file("f.txt", "data"));
        const auto id = save<ZPOutboxSaver>(std::move(m));
        ASSERT_TRUE(settle());
        EXPECT_FALSE(stored(id).sent);
        const std::string expected =
            c.logged.back() == '(' ? c.logged + std::to_string(reply.size()) + " bytes)" : c.logged;
        EXPECT_GE(log.countContaining(expected), 1u) << log.text().substr(0, 2000);
        EXPECT_EQ(log.countContaining("the-reply's-own-words"), 0u);
        EXPECT_EQ(log.countContaining("qqqq"), 0u);
        service_->clearFaults();
    }
}

TEST_F(FolderProcessorTest, APassWhileTheSendIsOnItsWayDoesNotSendItAgain) {
    service_->injectFault("SendMessage", Fault::held());
    insertOutboxMessage("once", 1);
    outboxPass();
    ASSERT_TRUE(service_->waitForRequests("SendMessage", 1, std::chrono::seconds(30)));
    outboxPass();
    service_->releaseHeld();
    ASSERT_TRUE(settle([&] { return messagesIn(kOutboxFolderID) == 0; }));
    outboxPass();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sentSubjects(), std::vector<std::string>{"once"});
}

// A pass waits for each reply before the next request, but a message the
// user sends meanwhile must be in the store at once: a kill while the pass
// waits would lose it otherwise.
TEST_F(FolderProcessorTest, AMessageSentWhileASendIsStalledIsStoredAtOnceAndGoesAfterIt) {
    service_->injectFault("SendMessage", Fault::held());
    const auto stalled = insertOutboxMessage("stalled", 1);
    outboxPass();
    ASSERT_TRUE(service_->waitForRequests("SendMessage", 1, std::chrono::seconds(30)));

    const auto id = saveWithin<ZPOutboxSaver>(mail(kZPMessageTypeNew, "meanwhile"), std::chrono::seconds(30));
    const auto whileStalled = id ? stored(*id) : Stored{};
    const auto sendsWhileStalled = service_->requestCount("SendMessage");
    service_->releaseHeld();
    ASSERT_TRUE(id) << "the saver waited for the stalled send";
    EXPECT_EQ(whileStalled.fid, kOutboxFolderID);
    EXPECT_FALSE(whileStalled.sent);
    EXPECT_EQ(sendsWhileStalled, 1u) << "requests leave one at a time";

    ASSERT_TRUE(settle([&] { return stored(stalled).sent && stored(*id).sent; }))
        << "the message saved during the pass waits for another trigger";
    EXPECT_EQ(sentSubjects(), (std::vector<std::string>{"stalled", "meanwhile"}));
}

// Compose keeps the id of the first keep to overwrite the same record; a
// keep whose callback waits behind a slow save of another draft makes the
// second keep write a second draft.
TEST_F(FolderProcessorTest, TwoQuickKeepsOfADraftDuringASlowSaveMakeOneDraft) {
    service_->injectFault("SaveMessage", Fault::held());
    save<ZPDraftSaver>(mail(kZPMessageTypeNew, "slow"));
    ASSERT_TRUE(service_->waitForRequests("SaveMessage", 1, std::chrono::seconds(30)));

    const auto first =
        saveWithin<ZPDraftSaver>(mail(kZPMessageTypeNew, "quick v1"), std::chrono::seconds(30));
    auto again = mail(kZPMessageTypeNew, "quick v2");
    if (first) again.messageManagedObjectID = *first;
    const auto second = saveWithin<ZPDraftSaver>(again, std::chrono::seconds(30));
    const auto savesWhileStalled = service_->requestCount("SaveMessage");
    service_->releaseHeld();
    ASSERT_TRUE(first) << "the first keep waited for the slow save";
    EXPECT_EQ(second, first);
    EXPECT_EQ(savesWhileStalled, 1u);

    ASSERT_TRUE(settle(
        [&] { return (stored(*first).msgType & 8) == 0 && service_->requestCount("SaveMessage") >= 2; }));
    auto drafts = serviceSubjects("Draft");
    std::sort(drafts.begin(), drafts.end());
    EXPECT_EQ(drafts, (std::vector<std::string>{"quick v2", "slow"}));
    EXPECT_EQ(messagesIn(kDraftFolderID), 2u);
}

// Rejected cookies whose refresh fails sign the user out, and the call drops
// its reply without calling back: the pass must not wait for it for ever.
TEST_F(FolderProcessorTest, ASendWhoseReplyIsDroppedWaitsForTheNextPass) {
    const auto cookies = sessionCookies();
    refreshFails_ = true;
    service_->injectFault("SendMessage", Fault::errorCode(401));
    const auto dropped = insertOutboxMessage("dropped", 1);
    const auto next = insertOutboxMessage("next", 2);
    outboxPass();
    ASSERT_TRUE(settle()) << "the send stays open, waiting for a reply that never comes";
    EXPECT_EQ(logouts_, 1);
    const auto waiting = stored(dropped);
    EXPECT_EQ(waiting.fid, kOutboxFolderID);
    EXPECT_FALSE(waiting.sent);

    // Signed in again.
    refreshFails_ = false;
    setSessionCookies(cookies);
    outboxPass();
    ASSERT_TRUE(settle([&] { return stored(dropped).sent && stored(next).sent; }))
        << "no later pass sends the Outbox";
    const auto sent = serviceSubjects("Sent");
    for (const char* subject : {"dropped", "next"})
        EXPECT_EQ(std::count(sent.begin(), sent.end(), subject), 1);
}

// A type that names no request is a send that cannot go: the message is
// held back no more than one whose send failed, and goes once it can.
TEST_F(FolderProcessorTest, AMessageOfAnUnknownTypeIsLookedAtAgainByEveryPass) {
    const auto id = insertOutboxMessage("odd", 1);
    auto setType = [&](std::uint64_t type) {
        inFreshContext([&](const ContextPtr& c) {
            recordCast<ZPMessage>(c->existingObjectWithID(id))->setMsgType(type);
            EXPECT_TRUE(c->save());
        });
    };
    setType(16);
    LogCapture log;
    for (int pass = 0; pass < 2; ++pass) {
        outboxPass();
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(log.countContaining("Message sending/saving type not recognized"), 2u);
    EXPECT_EQ(log.countContaining("alrealdy being sent"), 0u) << "the message was left as on its way";
    EXPECT_TRUE(sentSubjects().empty());

    setType(kZPMessageTypeNew);
    outboxPass();
    ASSERT_TRUE(settle([&] { return stored(id).sent; })) << "the message stays held back";
    EXPECT_EQ(sentSubjects(), std::vector<std::string>{"odd"});
}

TEST_F(FolderProcessorTest, AMessageSentSinceTheSendContextLastLookedIsNotSentAgain) {
    const auto id = insertOutboxMessage("stale", 1);
    // The send context holds the message as unsent and in the Outbox.
    auto sendContext = zorvel_managedObjectContextWithTag(contextTag(kMessageSendQueueMocTagSuffix));
    sendContext->performAndWait([&] {
        auto m = recordCast<ZPMessage>(sendContext->existingObjectWithID(id));
        ASSERT_FALSE(m->sent().value_or(false));
        ASSERT_EQ(m->folder()->messages().size(), 1u);
    });
    outboxPass();
    ASSERT_TRUE(settle([&] { return stored(id).sent; }));
    // The merge monitor is off, as in the background: the send context
    // heard nothing of the send's save.
    for (int pass = 0; pass < 2; ++pass) outboxPass();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sentSubjects(), std::vector<std::string>{"stale"});
}

TEST_F(FolderProcessorTest, ADraftIsSavedEditedSavedAgainAndSent) {
    const auto id = save<ZPDraftSaver>(mail(kZPMessageTypeNew, "draft v1"));
    ASSERT_TRUE(settle([&] { return (stored(id).msgType & 8) == 0; }));
    const auto first = stored(id);
    ASSERT_EQ(service_->requestCount("SaveMessage"), 1u);
    const json save1 = service_->requests("SaveMessage")[0].params;
    EXPECT_EQ(save1["type"], "s");
    EXPECT_EQ(save1["oldMid"].get<std::string>().size(), 32u) << "the local id of a draft never saved";
    EXPECT_EQ(serviceSubjects("Draft"), std::vector<std::string>{"draft v1"});
    EXPECT_TRUE(first.draft);
    EXPECT_TRUE(first.retrieved);
    EXPECT_FALSE(first.imid.empty());
    EXPECT_NE(first.mid, save1["oldMid"]) << "the service's id replaces the local one";

    auto edit = mail(kZPMessageTypeNew, "draft v2");
    edit.messageManagedObjectID = id;
    EXPECT_EQ(save<ZPDraftSaver>(edit), id);
    ASSERT_TRUE(
        settle([&] { return service_->requestCount("SaveMessage") == 2 && (stored(id).msgType & 8) == 0; }));
    EXPECT_EQ(service_->requests("SaveMessage")[1].params["oldMid"], first.mid);
    EXPECT_EQ(serviceSubjects("Draft"), std::vector<std::string>{"draft v2"})
        << "the earlier copy is replaced";
    const auto second = stored(id);
    EXPECT_NE(second.mid, first.mid);

    // The first send fails: the service's saved copy must stay.
    service_->injectFault("SendMessage", Fault::errorCode(2));
    auto send = mail(kZPMessageTypeNew, "draft v2");
    send.messageManagedObjectID = id;
    EXPECT_EQ(save<ZPOutboxSaver>(send), id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored(id).fid, kOutboxFolderID);
    EXPECT_EQ(serviceSubjects("Draft"), std::vector<std::string>{"draft v2"});
    EXPECT_EQ(service_->requestCount("DeleteMessage"), 0u);

    outboxPass();
    // Settled once the syncer has heard the service accept the deletion.
    ASSERT_TRUE(
        settle([&] { return stored(id).sent && serviceSubjects("Draft").empty() && pendingChanges() == 0; }));
    EXPECT_EQ(serviceSubjects("Sent").front(), "draft v2");
    EXPECT_EQ(stored(id).fid, kSentFolderID);
    EXPECT_EQ(messagesIn(kDraftFolderID), 0u);
    EXPECT_EQ(service_->requestCount("SaveMessage"), 2u);
    ASSERT_EQ(service_->requestCount("DeleteMessage"), 1u);
    EXPECT_EQ(service_->requests("DeleteMessage")[0].params,
              json({{"fid", kDraftFolderID}, {"mid", json::array({second.mid})}}));
}

TEST_F(FolderProcessorTest, ADraftSavedElsewhereIsSentFromTheChosenAddressAndItsSavedCopyDeleted) {
    // On the service, and in the store as a look at "Draft" leaves it: no
    // draft flag, no message type, no reference; written from the account's
    // other address, which the user changes as they go on writing.
    const std::string mid = service_->withMailbox([](testservice::Mailbox& m) {
        testservice::Message x;
        x.from = {"alex-lists@pellam.test", "Alex (lists)"};
        x.to = {{"sam@pellam.test", "Sam"}};
        x.subject = "from the web";
        return m.deliver(*m.account(kEmail)->folder("Draft"), std::move(x)).mid;
    });
    const auto id = inFreshContext([&](const ContextPtr& c) {
        auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(c);
        m->setMid(mid);
        m->setFid(kDraftFolderID);
        m->setRetrieved(true);
        m->setSubject("from the web");
        m->setSender(ZPRecipient::zp_createRecipientWithEmail(std::string("alex-lists@pellam.test"),
                                                              std::string("Alex (lists)"), c));
        account->zp_folderWithID(kDraftFolderID)->addMessagesObject(m);
        EXPECT_TRUE(c->save());
        return m->objectID();
    });

    auto send = mail(kZPMessageTypeNew, "from the web");
    send.messageManagedObjectID = id;
    EXPECT_EQ(save<ZPOutboxSaver>(send), id);
    ASSERT_TRUE(settle([&] { return stored(id).sent && pendingChanges() == 0; }));
    EXPECT_EQ(serviceSubjects("Sent").front(), "from the web");
    EXPECT_EQ(service_->requests("SendMessage").back().params["message"]["from"],
              json({{"email", kEmail}, {"name", ""}}))
        << "not sent from the address compose shows";
    EXPECT_TRUE(serviceSubjects("Draft").empty()) << "the saved copy outlived the send";
    ASSERT_EQ(service_->requestCount("DeleteMessage"), 1u);
    EXPECT_EQ(service_->requests("DeleteMessage")[0].params,
              json({{"fid", kDraftFolderID}, {"mid", json::array({mid})}}));
}

TEST_F(FolderProcessorTest, ADraftEditedDuringItsOwnSaveIsSavedAgain) {
    service_->injectFault("SaveMessage", Fault::held());
    const auto id = save<ZPDraftSaver>(mail(kZPMessageTypeNew, "before"));
    ASSERT_TRUE(service_->waitForRequests("SaveMessage", 1, std::chrono::seconds(30)));

    auto edit = mail(kZPMessageTypeNew, "after");
    edit.messageManagedObjectID = id;
    // Kept while the first save is on its way.
    ZPDraftSaver::create(edit)->saveMail();
    service_->releaseHeld();

    ASSERT_TRUE(
        settle([&] { return service_->requestCount("SaveMessage") == 2 && (stored(id).msgType & 8) == 0; }));
    const auto requests = service_->requests("SaveMessage");
    EXPECT_EQ(requests[0].params["message"]["subject"], "before");
    EXPECT_EQ(requests[1].params["message"]["subject"], "after");
    EXPECT_EQ(serviceSubjects("Draft"), std::vector<std::string>{"after"});
    EXPECT_EQ(stored(id).subject, "after");
}

TEST_F(FolderProcessorTest, ADraftSaveWhoseReplyHasNoIdsFailsAndTheDraftWaits) {
    // A success envelope without data.mid and data.imid.
    service_->injectFault("SaveMessage", Fault::errorCode(0, "no ids"));
    const auto id = save<ZPDraftSaver>(mail(kZPMessageTypeNew, "keep me"));
    ASSERT_TRUE(settle([&] { return service_->requestCount("SaveMessage") == 1; }));
    const auto waiting = stored(id);
    EXPECT_EQ(waiting.mid.size(), 32u) << "the local id stays";
    EXPECT_NE(waiting.msgType & 8, 0u) << "still marked for saving";
    EXPECT_FALSE(processor().draftIsCurrentlyBeginSaved(id));

    draftPass();
    ASSERT_TRUE(settle([&] { return (stored(id).msgType & 8) == 0; }));
    EXPECT_EQ(service_->requests("SaveMessage")[1].params["oldMid"], waiting.mid);
    EXPECT_EQ(serviceSubjects("Draft"), std::vector<std::string>{"keep me"});
}

// The service's copy of a sent message in Sent, as a check would list it;
// the double gives it ids of its own unless they are named.
void deliverToSent(testservice::TestService& service, const std::string& email, const std::string& subject,
                   const std::string& mid = {}, const std::string& imid = {}) {
    service.withMailbox([&](testservice::Mailbox& m) {
        testservice::Message copy;
        copy.mid = mid;
        copy.imid = imid;
        copy.from = {email, ""};
        copy.to = {{"sam@pellam.test", "Sam"}};
        copy.subject = subject;
        copy.read = true;
        copy.received = 1.9e9;
        m.deliver(*m.account(email)->folder(kSentFolderID), std::move(copy));
        return 0;
    });
}

// The copy of a sent message takes the service's ids, so the next check of
// Sent finds it under the id the service lists it by: it is there once,
// whatever the service names as deleted. A reply without the ids leaves the
// copy unconfirmed, and that check puts the service's row in its place.
TEST_F(FolderProcessorTest, ASentMessageIsOnceInSentAfterTheNextCheckUnderEveryDeletionRule) {
    struct Case {
        const char* rules;
        bool replyHasIds;
    };
    const Case cases[] = {{"deletions=all", true},  {"deletions=issued", true},  {"deletions=window", true},
                          {"deletions=all", false}, {"deletions=issued", false}, {"deletions=window", false}};
    auto serviceSent = [&](const std::string& subject) {
        return service_->withMailbox([&](testservice::Mailbox& m) {
            std::vector<testservice::Message> found;
            m.account(kEmail)->folder(kSentFolderID)->forEach([&](const testservice::Message& x) {
                if (x.subject == subject) found.push_back(x);
            });
            return found;
        });
    };
    auto checkSent = [&] {
        auto result = std::make_shared<std::atomic<int>>(0);  // 1 applied, 2 failed
        context_->performAndWait([&] {
            mailprocessing::ZPMailFetcher::checkMailForAccount(
                account_, account_->zp_folderWithID(kSentFolderID), 30,
                [result](bool applied) { *result = applied ? 1 : 2; });
        });
        return runMainUntil([&] { return *result != 0; }) && *result == 1;
    };
    auto localSent = [&](const std::string& subject) {
        return inFreshContext([&](const ContextPtr& c) {
            std::vector<std::string> mids;
            auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
            for (const auto& m : account->zp_folderWithID(kSentFolderID)->messages())
                if (m->subject() == subject) mids.push_back(m->mid().value_or(""));
            return mids;
        });
    };
    for (const auto& c : cases) {
        const std::string subject = std::string(c.rules) + (c.replyHasIds ? "" : ", a reply without ids");
        SCOPED_TRACE(subject);
        service_->setRules(testservice::ProtocolRules::parse(c.rules, service_->rules()));
        // A success envelope without data.mid and data.imid; the service
        // keeps its copy all the same.
        if (!c.replyHasIds) service_->injectFault("SendMessage", Fault::errorCode(0, "no ids"));
        const auto id = save<ZPOutboxSaver>(mail(kZPMessageTypeNew, subject));
        ASSERT_TRUE(settle([&] { return stored(id).sent; }));
        if (!c.replyHasIds) deliverToSent(*service_, kEmail, subject);
        const auto there = serviceSent(subject);
        ASSERT_EQ(there.size(), 1u);
        const auto sent = stored(id);
        EXPECT_EQ(sent.fid, kSentFolderID);
        if (c.replyHasIds) {
            EXPECT_EQ(sent.mid, there[0].mid) << "the copy keeps its local id";
            EXPECT_EQ(sent.imid, there[0].imid);
            EXPECT_TRUE(sent.retrieved);
        } else {
            EXPECT_FALSE(sent.retrieved) << "a copy the service never named is taken for confirmed";
        }

        ASSERT_TRUE(checkSent());
        ASSERT_TRUE(runMainUntil([&] {
            return localSent(subject) == std::vector<std::string>{there[0].mid};
        })) << "Sent holds "
            << localSent(subject).size() << " copies";
    }
}

// A check of Sent can bring the service's row of a sent message before the
// send's own reply is applied. The reply then names an id Sent already
// holds: the message must stay one record there, not two with one id.
TEST_F(FolderProcessorTest, ASentMessageWhoseRowACheckBroughtFirstIsOnceInSent) {
    const std::string subject = "raced a check";
    const std::string mid = "1_900_AB+c/0001", imid = "i900";
    // The service took the message; a check of Sent brought its row.
    deliverToSent(*service_, kEmail, subject, mid, imid);
    auto checked = std::make_shared<std::atomic<int>>(0);  // 1 applied, 2 failed
    context_->performAndWait([&] {
        mailprocessing::ZPMailFetcher::checkMailForAccount(account_, account_->zp_folderWithID(kSentFolderID),
                                                           30, [checked](bool ok) { *checked = ok ? 1 : 2; });
    });
    ASSERT_TRUE(runMainUntil([&] { return *checked != 0; }) && *checked == 1);
    // The send's reply, naming that row's ids, comes after it.
    service_->injectFault(
        "SendMessage", Fault::reply(json{{"errorCode", 0}, {"data", {{"mid", mid}, {"imid", imid}}}}.dump()));
    const auto id = save<ZPOutboxSaver>(mail(kZPMessageTypeNew, subject));
    ASSERT_TRUE(settle([&] { return stored(id).sent; }));

    const auto inSent = inFreshContext([&](const ContextPtr& c) {
        std::vector<std::string> mids;
        auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
        for (const auto& m : account->zp_folderWithID(kSentFolderID)->messages())
            if (m->mid() == mid) mids.push_back(m->subject().value_or(""));
        return mids;
    });
    EXPECT_EQ(inSent, std::vector<std::string>{subject})
        << "Sent holds " << inSent.size() << " records of " << mid;
    EXPECT_EQ(messagesIn(kOutboxFolderID), 0u);
}

// The same race for a draft: a check of Draft brings the saved copy's row
// before the save's reply names it. The draft kept here, the record the
// screens hold, takes the id and the row's record goes.
TEST_F(FolderProcessorTest, ADraftWhoseRowACheckBroughtFirstIsOnceInDraft) {
    const std::string subject = "raced a check of Draft";
    const std::string mid = "1_901_AB+c/0002", imid = "i901";
    // The service saved the draft; a check of Draft brought its row.
    service_->withMailbox([&](testservice::Mailbox& m) {
        testservice::Message copy;
        copy.mid = mid;
        copy.imid = imid;
        copy.from = {kEmail, ""};
        copy.to = {{"sam@pellam.test", "Sam"}};
        copy.subject = subject;
        copy.read = true;
        copy.received = 1.9e9;
        m.deliver(*m.account(kEmail)->folder(kDraftFolderID), std::move(copy));
        return 0;
    });
    auto checked = std::make_shared<std::atomic<int>>(0);  // 1 applied, 2 failed
    context_->performAndWait([&] {
        auto draft = account_->zp_folderWithID(kDraftFolderID);
        ASSERT_TRUE(draft);
        mailprocessing::ZPMailFetcher::checkMailForAccount(account_, draft, 30,
                                                           [checked](bool ok) { *checked = ok ? 1 : 2; });
    });
    ASSERT_TRUE(runMainUntil([&] { return *checked != 0; }) && *checked == 1);
    // The save's reply, naming that row's ids, comes after it.
    service_->injectFault(
        "SaveMessage", Fault::reply(json{{"errorCode", 0}, {"data", {{"mid", mid}, {"imid", imid}}}}.dump()));
    const auto id = save<ZPDraftSaver>(mail(kZPMessageTypeNew, subject));
    ASSERT_TRUE(settle([&] { return stored(id).mid == mid && (stored(id).msgType & 8) == 0; }));

    const auto inDraft = inFreshContext([&](const ContextPtr& c) {
        std::vector<store::ObjectID> ids;
        auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
        for (const auto& m : account->zp_folderWithID(kDraftFolderID)->messages())
            if (m->mid() == mid) ids.push_back(m->objectID());
        return ids;
    });
    EXPECT_EQ(inDraft, std::vector<store::ObjectID>{id})
        << "Draft holds " << inDraft.size() << " records of " << mid;
}

TEST_F(FolderProcessorTest, ASaverWhoseFolderIsMissingMakesItAndTheMessageGoes) {
    for (const char* fid : {kOutboxFolderID, kDraftFolderID}) {
        SCOPED_TRACE(fid);
        inFreshContext([&](const ContextPtr& c) {
            auto account = recordCast<ZPAccount>(c->existingObjectWithID(accountID_));
            c->deleteObject(account->zp_folderWithID(fid));
            ASSERT_TRUE(c->save());
        });
        const bool outbox = std::string(fid) == kOutboxFolderID;
        const auto id = outbox ? save<ZPOutboxSaver>(mail(kZPMessageTypeNew, fid))
                               : save<ZPDraftSaver>(mail(kZPMessageTypeNew, fid));
        ASSERT_TRUE(settle([&] { return outbox ? stored(id).sent : (stored(id).msgType & 8) == 0; }));
        EXPECT_EQ(stored(id).fid, outbox ? kSentFolderID : kDraftFolderID);
        const auto there = serviceSubjects(outbox ? "Sent" : "Draft");
        EXPECT_EQ(std::count(there.begin(), there.end(), fid), 1);
    }
}

// A save the disk refuses leaves the store and the files kept for upload as
// they were, tells the caller and sends nothing; kept again once the disk is
// back, the message goes once. A save that meets a passing fault is all or
// nothing, and its callback says which.
TEST_F(FolderProcessorTest, ASaveTheDiskRefusesChangesNothingTellsTheCallerAndGoesOnceLater) {
    DiskFaultScope scope;
    enum class Target { NewMessage, NewDraft, EditedDraft, SentDraft };
    struct DiskFault {
        const char* what;
        std::function<void()> arm;
        bool mustFail;
    };
    const std::vector<DiskFault> faults = {
        {"a full store", [] { DiskFaults::fillStore(); }, true},
        {"no room for the file", [] { DiskFaults::failFiles(DiskFaults::Op::Write, 1, ENOSPC, true); }, true},
        {"one failed store write",
         [] { DiskFaults::failStore(DiskFaults::Op::Write, 2, SQLITE_IOERR_WRITE); }, false},
    };
    const std::vector<std::pair<const char*, Target>> targets = {{"new message", Target::NewMessage},
                                                                 {"new draft", Target::NewDraft},
                                                                 {"edited draft", Target::EditedDraft},
                                                                 {"reopened draft sent", Target::SentDraft}};
    auto keep = [&](bool outbox, ZPComposedMail m) {
        auto done = std::make_shared<std::promise<Result<store::ObjectID>>>();
        m.callback = [done](const Result<store::ObjectID>& saved) {
            // The disk is back before the pass the save asks for.
            DiskFaults::clear();
            done->set_value(saved);
        };
        if (outbox)
            ZPOutboxSaver::create(std::move(m))->saveMail();
        else
            ZPDraftSaver::create(std::move(m))->saveMail();
        auto future = done->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    };
    auto kept = [](const std::string& composeId) {
        return AttachmentLocalCache::localCacheExists(composeId);
    };

    int n = 0;
    for (const auto& [targetName, target] : targets) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(targetName) + ", " + fault.what);
            const std::string tag = std::to_string(++n), oldFile = "old_" + tag, newFile = "new_" + tag;
            const bool edits = target == Target::EditedDraft || target == Target::SentDraft;
            const bool outbox = target == Target::NewMessage || target == Target::SentDraft;
            store::ObjectID draft;
            Stored before;
            if (edits) {
                auto m = mail(kZPMessageTypeNew, "v1 " + tag);
                m.attachmentData.emplace(oldFile, file("old.txt", "old"));
                draft = save<ZPDraftSaver>(m);
                ASSERT_TRUE(settle([&] { return (stored(draft).msgType & 8) == 0; }));
                before = stored(draft);
            }
            auto m = mail(kZPMessageTypeNew, "v2 " + tag);
            m.messageManagedObjectID = draft;
            m.attachmentData.emplace(newFile, file("new.txt", "new"));
            const char* request = outbox ? "SendMessage" : "SaveMessage";
            const auto requestsBefore = service_->requestCount(request);
            const auto outboxBefore = messagesIn(kOutboxFolderID), draftsBefore = messagesIn(kDraftFolderID);

            fault.arm();
            auto saved = keep(outbox, m);
            if (!saved) {
                EXPECT_FALSE(saved.error().description.empty());
                EXPECT_FALSE(kept(newFile)) << "the file of a message not saved stays";
                EXPECT_EQ(messagesIn(kOutboxFolderID), outboxBefore);
                EXPECT_EQ(messagesIn(kDraftFolderID), draftsBefore);
                if (edits) {
                    const auto after = stored(draft);
                    EXPECT_EQ(after.subject, before.subject);
                    EXPECT_EQ(after.fid, kDraftFolderID);
                    EXPECT_EQ(after.msgType, before.msgType);
                    EXPECT_EQ(after.attachments, std::vector<std::string>{oldFile});
                    EXPECT_TRUE(kept(oldFile)) << "the file of the draft as it was is gone";
                }
                ASSERT_TRUE(settle());
                EXPECT_EQ(service_->requestCount(request), requestsBefore) << "what was not saved went";
                saved = keep(outbox, m);
                ASSERT_TRUE(saved) << "kept again once the disk is back";
            } else {
                EXPECT_FALSE(fault.mustFail) << "a save the disk refused is reported saved";
            }
            const auto id = *saved;
            if (edits) {
                EXPECT_EQ(id, draft);
            }
            // Settled once the syncer has heard the service drop a sent
            // draft's saved copy.
            ASSERT_TRUE(settle([&] {
                return outbox ? stored(id).sent && pendingChanges() == 0 : (stored(id).msgType & 8) == 0;
            }));
            const auto after = stored(id);
            EXPECT_EQ(after.subject, "v2 " + tag);
            EXPECT_EQ(after.fid, outbox ? kSentFolderID : kDraftFolderID);
            EXPECT_EQ(after.attachments, std::vector<std::string>{newFile});
            if (edits) {
                EXPECT_FALSE(kept(oldFile)) << "the file of a dropped attachment stays";
            }
            const auto there = serviceSubjects(outbox ? "Sent" : "Draft");
            EXPECT_EQ(std::count(there.begin(), there.end(), "v2 " + tag), 1);
            const auto drafts = serviceSubjects("Draft");
            EXPECT_EQ(std::count(drafts.begin(), drafts.end(), "v1 " + tag), 0);
        }
    }
}

// The service took the message, but the store could not record the send:
// sent again, it would reach Sam twice; and while the store cannot record a
// send, sending the next message would only add one more such send.
TEST_F(FolderProcessorTest, ASendTheStoreCouldNotRecordIsNotSentAgainAndReachesSentOnceTheDiskIsBack) {
    DiskFaultScope scope;
    service_->injectFault("SendMessage", Fault::held());
    const auto accepted = insertOutboxMessage("accepted", 1);
    const auto next = insertOutboxMessage("next", 2);
    outboxPass();
    ASSERT_TRUE(service_->waitForRequests("SendMessage", 1, std::chrono::seconds(30)));
    DiskFaults::fillStore();
    service_->releaseHeld();
    ASSERT_TRUE(settle());
    ASSERT_FALSE(stored(accepted).sent) << "the store recorded the send after all";
    outboxPass();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sentSubjects(), std::vector<std::string>{"accepted"});

    DiskFaults::clear();
    outboxPass();
    ASSERT_TRUE(settle([&] { return stored(accepted).sent && stored(next).sent; }));
    EXPECT_EQ(stored(accepted).fid, kSentFolderID);
    const std::string serviceMid = service_->withMailbox([](testservice::Mailbox& m) {
        std::string mid;
        m.account(kEmail)->folder(kSentFolderID)->forEach([&](const testservice::Message& x) {
            if (x.subject == "accepted") mid = x.mid;
        });
        return mid;
    });
    EXPECT_EQ(stored(accepted).mid, serviceMid) << "the send recorded late lost the service's id";
    EXPECT_EQ(sentSubjects(), (std::vector<std::string>{"accepted", "next"}));
}

// A store replaced meanwhile (a sign-out) reuses the identifiers: a send the
// old store could not record must not mark a record of the new one sent.
TEST_F(FolderProcessorTest, ASendTheOldStoreCouldNotRecordLeavesTheStoreThatReplacedItAlone) {
    DiskFaultScope scope;
    service_->injectFault("SendMessage", Fault::held());
    const auto unrecorded = insertOutboxMessage("old store", 1);
    outboxPass();
    ASSERT_TRUE(service_->waitForRequests("SendMessage", 1, std::chrono::seconds(30)));
    DiskFaults::fillStore();
    service_->releaseHeld();
    ASSERT_TRUE(settle());
    DiskFaults::clear();

    store_->close();
    store_ = std::make_unique<EngineStore>(home_->path() / "replacement.sqlite");
    stack_ = store().stack();
    accountID_ = inFreshContext([&](const ContextPtr& c) {
        auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(c);
        account->setEmail(kEmail);
        EXPECT_TRUE(account->zp_insertKnownSystemFolders());
        // In place of the old store's first message.
        ZPMessage::zp_insertNewMessageInManagedObjectContext(c)->setMid("first");
        EXPECT_TRUE(c->save());
        return account->objectID();
    });
    const auto sameID = insertOutboxMessage("new store", 1);
    ASSERT_EQ(sameID, unrecorded);
    outboxPass();
    ASSERT_TRUE(settle([&] { return stored(sameID).sent; }));
    EXPECT_EQ(sentSubjects(), (std::vector<std::string>{"old store", "new store"}));
}

// Ids start again in a new file, so a message of the store that replaced
// another may get the id of one the old store had on its way: that id must
// hold back no message of the new store.
TEST_F(FolderProcessorTest, AnOutboxIdOnItsWayFromAReplacedStoreHoldsBackNoMessageOfTheNewOne) {
    service_->injectFault("SendMessage", Fault::held());
    const auto old = insertOutboxMessage("old store", 1);
    outboxPass();
    ASSERT_TRUE(service_->waitForRequests("SendMessage", 1, std::chrono::seconds(30)));
    replaceStore(old.primaryKey());
    const auto sameID = insertOutboxMessage("new store", 1);
    ASSERT_EQ(sameID, old);
    // Runs once the old store's pass has heard its reply. The main queue is
    // left alone meanwhile: the old send's failure (its reply belongs to no
    // store in use) is told there, and must not be what frees the id.
    outboxPass();
    service_->releaseHeld();
    ASSERT_TRUE(service_->waitForRequests("SendMessage", 2, std::chrono::seconds(30)))
        << "the old store's message held back the new one";
    ASSERT_TRUE(settle([&] { return stored(sameID).sent; }));
    EXPECT_EQ(sentSubjects(), (std::vector<std::string>{"old store", "new store"}));
}

TEST_F(FolderProcessorTest, ADraftIdBeingSavedFromAReplacedStoreHoldsBackNoDraftOfTheNewOne) {
    service_->injectFault("SaveMessage", Fault::held());
    const auto old = save<ZPDraftSaver>(mail(kZPMessageTypeNew, "old draft"));
    ASSERT_TRUE(service_->waitForRequests("SaveMessage", 1, std::chrono::seconds(30)));
    replaceStore(old.primaryKey());
    // Saved (the saver asks for a pass) without running the main queue.
    const auto sameID =
        saveWithin<ZPDraftSaver>(mail(kZPMessageTypeNew, "new draft"), std::chrono::seconds(30));
    ASSERT_EQ(sameID, old);
    service_->releaseHeld();
    ASSERT_TRUE(service_->waitForRequests("SaveMessage", 2, std::chrono::seconds(30)))
        << "the old store's draft held back the new one";
    ASSERT_TRUE(settle([&] { return (stored(old).msgType & 8) == 0; }));
    EXPECT_EQ(service_->requests("SaveMessage")[1].params["message"]["subject"], "new draft");
}

// The service saved the draft, but the store could not record its new ids:
// saved again with the old id, the draft would be on the service twice.
TEST_F(FolderProcessorTest, ADraftSaveTheStoreCouldNotRecordIsNotSavedAgainAndIsRecordedOnceTheDiskIsBack) {
    DiskFaultScope scope;
    service_->injectFault("SaveMessage", Fault::held());
    const auto id = save<ZPDraftSaver>(mail(kZPMessageTypeNew, "draft"));
    ASSERT_TRUE(service_->waitForRequests("SaveMessage", 1, std::chrono::seconds(30)));
    DiskFaults::fillStore();
    service_->releaseHeld();
    ASSERT_TRUE(settle());
    ASSERT_NE(stored(id).msgType & 8, 0u) << "the store recorded the save after all";
    draftPass();
    ASSERT_TRUE(settle());
    EXPECT_EQ(service_->requestCount("SaveMessage"), 1u);

    DiskFaults::clear();
    draftPass();
    ASSERT_TRUE(settle([&] { return (stored(id).msgType & 8) == 0; }));
    EXPECT_EQ(service_->requestCount("SaveMessage"), 1u) << "saved again";
    EXPECT_EQ(stored(id).mid, serviceMids(kDraftFolderID).at(0));

    auto edit = mail(kZPMessageTypeNew, "draft, edited");
    edit.messageManagedObjectID = id;
    save<ZPDraftSaver>(edit);
    ASSERT_TRUE(settle([&] { return (stored(id).msgType & 8) == 0; }));
    EXPECT_EQ(serviceSubjects("Draft"), std::vector<std::string>{"draft, edited"});
}

// The file went up, but the store refused its upload id: the message must
// not go without it.
TEST_F(FolderProcessorTest, AnUploadIdTheStoreRefusedKeepsTheMessageBackUntilTheFileIsUp) {
    DiskFaultScope scope;
    service_->injectFault("upload", Fault::held());
    auto m = mail(kZPMessageTypeNew, "with a file");
    m.attachmentData.emplace("f_1", file("f.txt", "data"));
    const auto id = save<ZPOutboxSaver>(std::move(m));
    ASSERT_TRUE(service_->waitForRequests("upload", 1, std::chrono::seconds(30)));
    DiskFaults::fillStore();
    service_->releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(service_->requestCount("SendMessage"), 0u) << "sent without its file";

    DiskFaults::clear();
    outboxPass();
    ASSERT_TRUE(settle([&] { return stored(id).sent; }));
    const auto copies = service_->withMailbox([](testservice::Mailbox& mailbox) {
        std::vector<testservice::Message> found;
        mailbox.account(kEmail)->folder("Sent")->forEach([&](const testservice::Message& x) {
            if (x.subject == "with a file") found.push_back(x);
        });
        return found;
    });
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_EQ(copies[0].attachments.size(), 1u);
    EXPECT_EQ(copies[0].attachments[0].name, "f.txt");
    EXPECT_EQ(copies[0].attachments[0].data, "data");
}

TEST_F(FolderProcessorTest, ASendInProgressFinishesBeforeExit) {
    service_->injectFault("SendMessage", Fault::held());
    const auto id = save<ZPOutboxSaver>(mail(kZPMessageTypeNew, "last words"));
    ASSERT_TRUE(service_->waitForRequests("SendMessage", 1, std::chrono::seconds(30)));
    // Its result is handled on the main queue, which only runs in the wait.
    ASSERT_EQ(ZPBackgroundTasks::shared().openTaskCount(), 1u);
    std::thread release([&] { service_->releaseHeld(); });
    // What the shell does as it leaves.
    EXPECT_TRUE(ZPBackgroundTasks::shared().waitForOpenTasks(std::chrono::seconds(60)));
    release.join();
    EXPECT_TRUE(stored(id).sent);
    EXPECT_EQ(serviceSubjects("Sent").front(), "last words");
}

// A service may take an upload once only: the send or save that names it
// uses it up. Every way a message names a file again after a request that
// carried it was taken must still get the message through with its file;
// where the service lets an upload be named again, nothing goes up twice.
TEST_F(FolderProcessorTest, AFileNamedAgainAfterItsRequestWasTakenGoesWhetherOrNotItsUploadIsUsedUp) {
    enum class Path { DraftSavedAgain, DraftSent, SendWhoseReplyWasLost, DraftSaveWhoseReplyWasLost };
    struct Case {
        const char* what;
        Path path;
        const char* fid;  // where the service holds the message in the end
        std::size_t copies;
    };
    const Case cases[] = {
        {"draft saved again", Path::DraftSavedAgain, kDraftFolderID, 1},
        {"draft sent", Path::DraftSent, kSentFolderID, 1},
        // The service took the first request, whose reply never came: the
        // message goes again, as it always has.
        {"send whose reply was lost", Path::SendWhoseReplyWasLost, kSentFolderID, 2},
        {"draft save whose reply was lost", Path::DraftSaveWhoseReplyWasLost, kDraftFolderID, 2},
    };
    int n = 0;
    for (const bool singleUse : {false, true}) {
        setSingleUseUploads(singleUse);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (singleUse ? ", single-use uploads" : ", reusable uploads"));
            const std::string subject = "files " + std::to_string(++n);
            auto m = mail(kZPMessageTypeNew, subject);
            m.attachmentData.emplace("f_" + std::to_string(n), file("f.txt", "data"));
            const auto uploadsBefore = service_->requestCount("upload");
            store::ObjectID id;
            auto saved = [&] { return (stored(id).msgType & kZPMessageTypeDraftSave) == 0; };
            switch (c.path) {
                case Path::DraftSavedAgain:
                case Path::DraftSent: {
                    id = save<ZPDraftSaver>(m);
                    ASSERT_TRUE(settle(saved));
                    auto again = m;
                    again.messageManagedObjectID = id;
                    if (c.path == Path::DraftSent) {
                        EXPECT_EQ(save<ZPOutboxSaver>(again), id);
                        ASSERT_TRUE(settle([&] { return stored(id).sent && pendingChanges() == 0; }))
                            << "the draft never went";
                    } else {
                        again.body = "edited";
                        EXPECT_EQ(save<ZPDraftSaver>(again), id);
                        ASSERT_TRUE(settle([&] {
                            return saved() && serviceCopies(c.fid, subject).size() == 1 &&
                                   serviceCopies(c.fid, subject)[0].body == "edited";
                        })) << "the edit was never saved";
                    }
                    EXPECT_EQ(service_->requestCount("upload"), uploadsBefore + (singleUse ? 2 : 1));
                    break;
                }
                case Path::SendWhoseReplyWasLost:
                case Path::DraftSaveWhoseReplyWasLost: {
                    const bool send = c.path == Path::SendWhoseReplyWasLost;
                    service_->injectFault(send ? "SendMessage" : "SaveMessage", Fault::truncatedBody());
                    id = send ? save<ZPOutboxSaver>(m) : save<ZPDraftSaver>(m);
                    ASSERT_TRUE(settle());
                    ASSERT_EQ(serviceCopies(c.fid, subject).size(), 1u) << "the first request was not taken";
                    if (send)
                        outboxPass();
                    else
                        draftPass();
                    ASSERT_TRUE(settle([&] { return send ? stored(id).sent : saved(); })) << "stuck";
                    EXPECT_EQ(service_->requestCount("upload"), uploadsBefore + (singleUse ? 2 : 1));
                    break;
                }
            }
            const auto copies = serviceCopies(c.fid, subject);
            ASSERT_EQ(copies.size(), c.copies);
            for (const auto& copy : copies) {
                ASSERT_EQ(copy.attachments.size(), 1u);
                EXPECT_EQ(copy.attachments[0].name, "f.txt");
                EXPECT_EQ(copy.attachments[0].data, "data");
            }
            const auto record = stored(id);
            EXPECT_EQ(record.fid, c.fid);
            if (c.fid == std::string(kDraftFolderID)) {
                EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [&](const auto& copy) {
                    return copy.mid == record.mid;
                })) << "the store does not hold the id of a copy the service holds";
            }
        }
    }
}

// Refused, a draft forgets the uploads it held before the attempt, so the
// next pass uploads its file afresh. Only a refusal that names one of those
// uploads sends it again at once, and only once: a message the service keeps
// refusing waits for the next pass, as any refused message does. The
// refusals here are the service's faults; its uploads may be named again.
TEST_F(FolderProcessorTest, ARefusedDraftUploadsItsFileAfreshAndIsSavedAgainAtOnceOnlyForAUsedUpUpload) {
    setSingleUseUploads(false);
    struct Case {
        const char* what;
        bool namesTheUpload;
        int refusals;
        std::size_t savesWhileRefused;  // after the first save
        std::size_t uploadsWhileRefused, uploadsInTheEnd;
    };
    const Case cases[] = {
        {"refused for another reason", false, 1, 1, 0, 1},
        {"refused twice for a used-up upload", true, 2, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = mail(kZPMessageTypeNew, c.what);
        m.attachmentData.emplace(std::string("f_") + (c.namesTheUpload ? "2" : "1"), file("f.txt", "data"));
        const auto id = save<ZPDraftSaver>(m);
        auto saved = [&] { return (stored(id).msgType & kZPMessageTypeDraftSave) == 0; };
        ASSERT_TRUE(settle(saved));
        const std::string upload = service_->requests("SaveMessage")
                                       .back()
                                       .params["message"]["simplebody"]["attachment"][0]["attachment"];
        const auto saves = service_->requestCount("SaveMessage");
        const auto uploads = service_->requestCount("upload");

        service_->injectFault(
            "SaveMessage",
            Fault::errorCode(2, c.namesTheUpload ? "No such upload: " + upload : "Refused", c.refusals));
        auto edit = m;
        edit.messageManagedObjectID = id;
        edit.body = "edited";
        EXPECT_EQ(save<ZPDraftSaver>(edit), id);
        ASSERT_TRUE(settle([&] {
            return service_->requestCount("SaveMessage") >= saves + c.savesWhileRefused &&
                   !processor().draftIsCurrentlyBeginSaved(id);
        })) << "the refused save was not made";
        ASSERT_TRUE(settle());
        EXPECT_EQ(service_->requestCount("SaveMessage"), saves + c.savesWhileRefused);
        EXPECT_EQ(service_->requestCount("upload"), uploads + c.uploadsWhileRefused);
        EXPECT_FALSE(saved()) << "a refused draft is no longer marked for saving";

        draftPass();
        ASSERT_TRUE(settle(saved));
        EXPECT_EQ(service_->requestCount("upload"), uploads + c.uploadsInTheEnd);
        const auto copies = serviceCopies(kDraftFolderID, c.what);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].body, "edited");
        ASSERT_EQ(copies[0].attachments.size(), 1u);
        EXPECT_EQ(copies[0].attachments[0].data, "data");
    }
}

}  // namespace
}  // namespace pellam::test
