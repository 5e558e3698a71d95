// A store of the records in a fresh application home, with its own merge
// monitor, and small builders for accounts, folders and messages.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "DataModel/ZPZorvelContact.h"
#include "DataModel/ZPZorvelContactEmail.h"
#include "platform/dispatch/Dispatch.h"
#include "support/TempHome.h"

namespace pellam::test {

class RecordsTest : public ::testing::Test {
  public:
    RecordsTest() { openStack(); }
    ~RecordsTest() override { dispatch::PlainLoop::drain(); }

    void openStack() { stack = std::make_shared<ZPStoreStack>(storePath(), monitor); }
    std::filesystem::path storePath() const { return home.path() / kStoreFileName; }

    // The main-queue context (the tests run on the main thread).
    ContextPtr mainContext() { return stack->zorvel_managedObjectContext(); }
    // The context a background thread gets.
    ContextPtr sharedContext() {
        ContextPtr c;
        std::thread([&] { c = stack->zorvel_managedObjectContext(); }).join();
        return c;
    }

    // Runs the main queue until `done` holds (merges into the main context
    // arrive there); false after the timeout.
    static bool runMainUntil(const std::function<bool()>& done) {
        return dispatch::PlainLoop::runUntil(done, std::chrono::seconds(10));
    }

    // Runs everything queued on the context so far, then returns.
    static void settle(const ContextPtr& context) {
        if (context->concurrencyType() == store::ConcurrencyType::MainQueue) {
            bool ran = false;
            context->perform([&] { ran = true; });
            runMainUntil([&] { return ran; });
        } else {
            context->performAndWait([] {});
        }
    }

    TempHome home;
    ZPManagedObjectContextMonitor monitor;
    std::shared_ptr<ZPStoreStack> stack;
};

inline std::shared_ptr<ZPAccount> makeAccount(const ContextPtr& context, const std::string& email) {
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    context->performAndWait([&] { account->setEmail(email); });
    return account;
}

// In the account's context, on its queue.
inline std::shared_ptr<ZPFolder> makeFolder(const std::shared_ptr<ZPAccount>& account, const std::string& fid,
                                            std::optional<bool> system = std::nullopt) {
    auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(account->managedObjectContext());
    folder->setFid(fid);
    folder->setName(fid);
    folder->setSystem(system);
    account->addFoldersObject(folder);
    return folder;
}

inline std::shared_ptr<ZPMessage> makeMessage(const std::shared_ptr<ZPFolder>& folder, const std::string& mid,
                                              bool retrieved = true) {
    auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(folder->managedObjectContext());
    message->setMid(mid);
    message->setFid(folder->fid());
    message->setRetrieved(retrieved);
    folder->addMessagesObject(message);
    return message;
}

// A contact of the account's address book with one address, in the
// account's context; null members when a record is not made as its class.
struct ContactWithAddress {
    std::shared_ptr<ZPZorvelContact> contact;
    std::shared_ptr<ZPZorvelContactEmail> address;
};
inline ContactWithAddress makeContact(const std::shared_ptr<ZPAccount>& account) {
    auto context = account->managedObjectContext();
    ContactWithAddress made{recordCast<ZPZorvelContact>(*context->insert("ZorvelContact")),
                            recordCast<ZPZorvelContactEmail>(*context->insert("ZorvelContactEmail"))};
    if (made.contact && made.address) {
        made.contact->addEmailsObject(made.address);
        account->addZorvelContactsObject(made.contact);
    }
    return made;
}

inline std::shared_ptr<ZPRecipient> makeRecipient(const ContextPtr& context, const std::string& email,
                                                  std::optional<std::string> name = std::nullopt) {
    return ZPRecipient::zp_createRecipientWithEmail(email, std::move(name), context);
}

}  // namespace pellam::test
