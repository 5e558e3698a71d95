// The engine store fixture with an account like the service's, and messages
// seeded on both sides with the same ids.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MailProcessing/ZPMailTriager.h"
#include "platform/dispatch/Dispatch.h"
#include "support/EngineStore.h"

namespace pellam::test {

using mailprocessing::ZPMessageList;

// A pending record as the store file holds it.
struct Pending {
    std::string mid, fid;
    std::optional<std::string> srcFid;
    bool moved = false, isRead = false, readModified = false, flagged = false, flagModified = false,
         locallyDeleted = false;
    std::int64_t ttl = -1;
};

class TriageServiceTest : public EngineStoreTest {
  protected:
    inline static const std::vector<std::string> kFolders = {
        "Inbox", "Sent", "Draft", "Trash", "%40B%40Bulk", "Receipts", "zp__Outbox", "%40S%40Search"};

    void SetUp() override {
        EngineStoreTest::SetUp();
        // Both sides start empty, so what a test seeds is all there is.
        service_->withMailbox([&](testservice::Mailbox& mailbox) {
            for (auto& f : mailbox.account(kEmail)->folders) f->clear();
            return 0;
        });
        auto context = mainContext();
        account_ = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account_->setEmail(std::string(kEmail));
        for (const auto& fid : kFolders) {
            auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
            folder->setFid(fid);
            folder->setName(fid);
            folder->setTotal(0);
            folder->setUnread(0);
            folder->setIsLocalFolder(fid == "zp__Outbox");
            account_->addFoldersObject(folder);
        }
        ASSERT_TRUE(context->save().ok());
    }

    void TearDown() override {
        settleEngine();
        // The fixture's activity observers point at this test: every request
        // must have reported its end on the main queue before it goes.
        runMainUntil([&] { return activityBegins_.load() == activityEnds_.load(); },
                     std::chrono::seconds(30));
        account_.reset();
        EngineStoreTest::TearDown();
    }

    // ---- the store ----------------------------------------------------------
    // Closes the store and opens it again over the same file, as at a restart
    // of the application; records of the old contexts must not be used
    // afterwards.
    void reopenStore() {
        settleEngine();
        account_.reset();
        store().reopen();
        account_ = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, mainContext());
        ASSERT_TRUE(account_);
    }

    std::shared_ptr<ZPFolder> folder(const std::string& fid) { return account_->zp_folderWithID(fid); }

    // The pending records of the account, read from the file by a context of its own.
    std::vector<Pending> pending() {
        ContextPtr reader = freshContext();
        std::vector<Pending> out;
        reader->performAndWait([&] {
            store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
            request.predicate =
                store::Predicate::parse("account.email = %@", {store::Value(std::string(kEmail))}).value();
            request.sortDescriptors = {{"mid", true}};
            for (auto& r : recordsCast<ZPLocallyModifiedMessage>(reader->fetch(request).value()))
                out.push_back({r->mid().value_or(""), r->fid().value_or(""), r->srcFid(),
                               r->moved().value_or(false), r->isRead().value_or(false),
                               r->readModified().value_or(false), r->flagged().value_or(false),
                               r->flagModified().value_or(false), r->locallyDeleted().value_or(false),
                               r->ttl().value_or(-1)});
        });
        return out;
    }
    std::optional<Pending> pendingFor(const std::string& mid) {
        for (auto& p : pending())
            if (p.mid == mid) return p;
        return std::nullopt;
    }

    // ---- both sides -----------------------------------------------------------
    struct SeedOptions {
        bool read = false;
        bool flagged = false;
        bool attachment = false;
    };
    // `n` messages in the folder on the service and in the store (main
    // context, saved), with the same ids; the folder's counters follow.
    ZPMessageList seed(const std::string& fid, std::size_t n, SeedOptions options) {
        std::vector<std::string> mids = service_->withMailbox([&](testservice::Mailbox& mailbox) {
            auto* account = mailbox.account(kEmail);
            auto* target = account->folder(fid);
            std::vector<std::string> made;
            for (std::size_t i = 0; i < n; ++i) {
                testservice::Message m;
                m.subject = "Message " + std::to_string(i);
                m.received = 1.7e9 + static_cast<double>(i);
                m.read = options.read;
                m.flagged = options.flagged;
                made.push_back(mailbox.deliver(*target, std::move(m)).mid);
            }
            return made;
        });
        auto context = mainContext();
        auto target = folder(fid);
        ZPMessageList messages;
        for (const auto& mid : mids) {
            auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            message->setMid(mid);
            message->setFid(fid);
            message->setRetrieved(true);
            message->setIsRead(options.read);
            message->setFlagged(options.flagged);
            message->setBody(std::string("body"));
            if (options.attachment) {
                auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
                message->addAttachmentsObject(attachment);
            }
            target->addMessagesObject(message);
            messages.push_back(message);
        }
        target->setTotal(target->total().value_or(0) + static_cast<std::int64_t>(n));
        if (!options.read) target->setUnread(target->unread().value_or(0) + static_cast<std::int64_t>(n));
        EXPECT_TRUE(context->save().ok());
        return messages;
    }

    // The service's copy of a message, wherever it is.
    struct ServiceState {
        std::string fid;
        bool read = false, flagged = false;
    };
    std::optional<ServiceState> onService(const std::string& mid) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) -> std::optional<ServiceState> {
            for (const auto& f : mailbox.account(kEmail)->folders)
                if (const auto* m = f->find(mid)) return ServiceState{f->fid(), m->read, m->flagged};
            return std::nullopt;
        });
    }

    // ---- waiting ------------------------------------------------------------
    bool waitFor(const std::function<bool()>& done) { return runMainUntil(done, std::chrono::seconds(90)); }
    // Recording is queued on the syncer before a triage calls back: let it
    // run, then wait for every pending change to be settled.
    bool waitForNoPending() {
        mailprocessing::ZPMailSyncer::sharedInstance().queue()->sync([] {});
        return waitFor([&] { return pending().empty(); });
    }

    // A triage callback's outcome and the queue it ran on.
    struct Callback {
        std::atomic<bool> called = false;
        std::atomic<bool> success = false;
        std::string queueLabel;  // written before `called`
        bool onMain = false;
        mailprocessing::ZPTriageCallback make() {
            return [this](bool ok) {
                auto* queue = dispatch::Queue::current();
                queueLabel = queue ? queue->label() : std::string();
                onMain = dispatch::isMainThread();
                success = ok;
                called = true;
            };
        }
    };
    bool waitForCallback(Callback& callback) {
        return waitFor([&] { return callback.called.load(); });
    }

    std::shared_ptr<ZPAccount> account_;
};

}  // namespace pellam::test
