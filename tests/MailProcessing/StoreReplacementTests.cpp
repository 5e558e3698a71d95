// The engine's singletons live as long as the process, the store they work
// in does not: once the process's store is replaced (each end-to-end world
// installs its own), their work must go to the new store, from the main
// thread as well as from their own queues.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "platform/dispatch/Dispatch.h"
#include "support/TempHome.h"

namespace pellam::mailprocessing {
namespace {

constexpr const char* kEmail = "alex@pellam.test";

// One store with its account, saved, and the account as the main thread holds it.
struct World {
    explicit World(const std::filesystem::path& file) : stack(std::make_shared<ZPStoreStack>(file, monitor)) {
        auto main = stack->zorvel_managedObjectContext();
        account = ZPAccount::zp_insertNewAccountInManagedObjectContext(main);
        account->setEmail(std::string(kEmail));
        EXPECT_TRUE(main->save().ok());
    }
    // The mids of the pending records in the file, read by a context of its own.
    std::vector<std::string> pendingMids() {
        auto reader =
            stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
        std::vector<std::string> mids;
        reader->performAndWait([&] {
            store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
            request.sortDescriptors = {{"mid", true}};
            for (auto& r : recordsCast<ZPLocallyModifiedMessage>(reader->fetch(request).value()))
                mids.push_back(r->mid().value_or(""));
        });
        return mids;
    }

    ZPManagedObjectContextMonitor monitor;  // outlives the stack
    std::shared_ptr<ZPStoreStack> stack;
    std::shared_ptr<ZPAccount> account;
};

std::vector<std::string> keysOf(const ZPLocallyModifiedLookupTablePtr& table) {
    std::vector<std::string> keys;
    for (const auto& [mid, record] : *table) keys.push_back(mid);
    return keys;
}

class StoreReplacement : public ::testing::Test {
  protected:
    void TearDown() override {
        syncer().queue()->sync([] {});
        dispatch::PlainLoop::drain();
        ZPStoreStack::resetSharedStack();
    }
    static ZPMailSyncer& syncer() { return ZPMailSyncer::sharedInstance(); }
    // Records on the syncer's queue and waits until it is written.
    static void markRead(const std::string& mid, const std::shared_ptr<ZPAccount>& account) {
        syncer().markMessagesAsRead({mid}, account, "Inbox", true);
        syncer().queue()->sync([] {});
    }

    test::TempHome home;
    World first{home.path() / "First.sqlite"};
    World second{home.path() / "Second.sqlite"};
};

TEST_F(StoreReplacement, TheMailSyncerWorksInTheStoreInstalledNow) {
    ZPStoreStack::installSharedStack(first.stack);
    markRead("m1", first.account);
    // Looked up from the main thread, which has no context of the syncer's.
    EXPECT_EQ(keysOf(syncer().locallyModifiedMessagesWithMids({"m1"}, "Inbox", kEmail)),
              std::vector<std::string>{"m1"});

    ZPStoreStack::installSharedStack(second.stack);
    EXPECT_TRUE(syncer().locallyModifiedMessagesWithMids({"m1"}, "Inbox", kEmail)->empty())
        << "a record of the store that was replaced";
    markRead("m2", second.account);
    auto found = syncer().locallyModifiedMessagesWithMids({"m1", "m2"}, "Inbox", kEmail);
    ASSERT_EQ(keysOf(found), std::vector<std::string>{"m2"});
    EXPECT_EQ(found->at("m2")->managedObjectContext(), second.stack->sharedBackgroundContext());

    EXPECT_EQ(first.pendingMids(), std::vector<std::string>{"m1"});
    EXPECT_EQ(second.pendingMids(), std::vector<std::string>{"m2"});
}

}  // namespace
}  // namespace pellam::mailprocessing
