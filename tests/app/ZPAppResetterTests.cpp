#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/ZPAttachment.h"
#include "ResetTestSupport.h"
#include "app/Settings/ZPAppResetter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"

namespace pellam::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ZPAppResetterTest : public pellam::test::EngineStoreTest {
  protected:
    // Resets and waits for the callback on the main queue; nothing when none
    // came in time.
    std::optional<bool> reset() {
        std::optional<bool> result;
        ZPAppResetter::create()->resetAppWithCallback([&](bool success) {
            EXPECT_TRUE(dispatch::isMainThread());
            result = success;
        });
        runMainUntil([&] { return result.has_value(); }, 30s);
        return result;
    }

    static void cacheAttachmentFile() {
        std::ofstream(ZPAttachment::attachmentCacheDirectoryPath() / "cached") << "bytes";
    }
};

TEST_F(ZPAppResetterTest, TheWipeLeavesNothingOfAnyKindAndSucceeds) {
    struct Case {
        const char* what;
        bool account;
        bool orphans;
        bool cachedFile;
    };
    const Case cases[] = {
        {"an account with mail and work not yet on the server", true, false, true},
        {"an account and records of no account", true, true, true},
        {"only records of no account", false, true, false},
        {"nothing stored and nothing cached", false, false, false},
    };
    for (const Case& c : cases) {
        if (c.account) test::seedAccount(store(), kEmail, {{"Lunch"}, {"Plans"}, 2});
        if (c.orphans) test::seedOrphans(store());
        if (c.cachedFile) cacheAttachmentFile();
        // The main-queue context holds records too, as the screens do.
        mainContext()->performAndWait([&] {
            auto accounts = mainContext()->fetch(store::FetchRequest(datamodel::kEntityAccount));
            ASSERT_TRUE(accounts);
            ASSERT_EQ(accounts->size(), c.account ? 1u : 0u) << c.what;
        });

        EXPECT_EQ(reset(), true) << c.what;
        EXPECT_EQ(test::storedCounts(store()), test::emptyCounts()) << c.what;
        EXPECT_FALSE(fs::exists(pellam::AppHome::caches() / "Attachments" / "cached")) << c.what;
        mainContext()->performAndWait(
            [&] { EXPECT_TRUE(mainContext()->registeredObjects().empty()) << c.what; });
    }
}

// The engine's jobs may need the main thread (a main-queue store context, a
// block they wait for there). The fence waits for the jobs already running,
// so it must never hold the main thread while it waits.
TEST_F(ZPAppResetterTest, JobsRunningWhenTheFenceGoesUpMayStillUseTheMainThread) {
    test::seedAccount(store(), kEmail, {{"Lunch"}, {}, 0});
    const auto queues = ZPAppResetter::engineQueues();

    auto started = std::make_shared<dispatch::Semaphore>();
    auto go = std::make_shared<dispatch::Semaphore>();
    std::atomic<int> accountsSeenByJobs = 0;
    std::atomic<int> jobsDone = 0;
    auto main = mainContext();
    for (const auto& fenced : queues) {
        ASSERT_TRUE(fenced.queue) << fenced.name;
        fenced.queue->async([&, main, started, go] {
            started->signal();
            go->wait();
            // Waits for the main thread.
            main->performAndWait([&] {
                auto n = main->count(store::FetchRequest(datamodel::kEntityAccount));
                if (n) accountsSeenByJobs += static_cast<int>(*n);
            });
            ++jobsDone;
        });
    }
    for (const auto& fenced : queues) ASSERT_TRUE(started->wait(10s)) << fenced.name;

    std::optional<bool> result;
    ZPAppResetter::create()->resetAppWithCallback([&](bool success) { result = success; });
    for (std::size_t i = 0; i < queues.size(); ++i) go->signal();

    ASSERT_TRUE(runMainUntil([&] { return result.has_value(); }, 30s));
    EXPECT_EQ(*result, true);
    // Every job ran to its end before the wipe, so each saw the account.
    EXPECT_EQ(jobsDone, static_cast<int>(queues.size()));
    EXPECT_EQ(accountsSeenByJobs, static_cast<int>(queues.size()));
    EXPECT_EQ(test::storedCounts(store()), test::emptyCounts());
}

// What the user's reset does, step by step, with the delegate's screens.
class RecordingResetDelegate : public ZPAppResetDelegate {
  public:
    explicit RecordingResetDelegate(pellam::test::EngineStore& store) : store_(store) {}
    void presentSplashForReset() override { steps.push_back("splash"); }
    void logoutCurrentUser() override { steps.push_back("logout"); }
    void dismissSplashAndShowLoginUI() override {
        steps.push_back("login");
        accountsLeftAtLogin = test::storedCounts(store_)[datamodel::kEntityAccount];
    }
    std::vector<std::string> steps;
    std::size_t accountsLeftAtLogin = 99;

  private:
    pellam::test::EngineStore& store_;
};

TEST_F(ZPAppResetterTest, TheUserIsSignedOutUnderTheSplashAndSeesSignInOnceTheStoreIsEmpty) {
    test::seedAccount(store(), kEmail, {});
    auto delegate = std::make_shared<RecordingResetDelegate>(store());
    ZPAppResetter::resetApp(delegate);
    // Signed out at once, under the splash; the wipe waits for the next turn.
    EXPECT_EQ(delegate->steps, (std::vector<std::string>{"splash", "logout"}));
    ASSERT_TRUE(runMainUntil([&] { return delegate->steps.size() == 3; }, 30s));
    EXPECT_EQ(delegate->steps.back(), "login");
    EXPECT_EQ(delegate->accountsLeftAtLogin, 0u);
}

}  // namespace
}  // namespace pellam::app
