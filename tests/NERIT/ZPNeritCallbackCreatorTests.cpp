/*
 * Checks the callback built from a success callback and a mail handler: a reply with code 0 is
 * given to the handler with a store context, the changes are saved, and one yes or no is reported
 * on the main thread. The tests need no service, as they put a made-up reply on the API callback
 * queue and run the main loop until the report arrives. A callback belongs to the store that was
 * installed when it was made, so TestStore has to exist first. Results are counted through a fresh
 * context, which sees only what was saved.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "NERIT/ZPNeritApiCall.h"
#include "NERIT/ZPNeritCallbackCreator.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "support/TempHome.h"

namespace pellam::nerit {
namespace {

using nlohmann::json;

// A store of its own in a fresh home, the process's store while it lives.
struct TestStore {
    // The members are declared further down but are built before this body runs, so the stack is
    // ready to install.
    TestStore() { ZPStoreStack::installSharedStack(stack); }
    ~TestStore() {
        // Work still queued for the main thread is run while the store is installed, before the
        // reset takes it away.
        dispatch::PlainLoop::drain();
        ZPStoreStack::resetSharedStack();
    }
    // Accounts in the store file, as a fresh context sees them.
    std::size_t storedAccounts() {
        auto context =
            stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
        std::size_t n = 0;
        // The block runs on the context's own queue while this thread waits, so it can write to
        // the local n by reference.
        context->performAndWait(
            [&] { n = context->count(store::FetchRequest(datamodel::kEntityAccount)).value(); });
        return n;
    }

    // The order matters: the stack uses the home's path and the monitor, so it must be built after
    // them and destroyed before them.
    test::TempHome home;
    ZPManagedObjectContextMonitor monitor;
    std::shared_ptr<ZPStoreStack> stack =
        std::make_shared<ZPStoreStack>(home.path() / kStoreFileName, monitor);
};

TEST(ZPNeritCallbackCreator, ReportsOneSuccessFlagAfterRunningAndSavingTheHandler) {
    struct Case {
        const char* name;
        json reply;
        // Whether the handler adds an account before it answers. A refusing handler that has added
        // one must still leave none in the file.
        bool inserts;
        bool handlerAnswer;
        bool handlerRuns;
        bool success;
        std::size_t saved;
    };
    const Case cases[] = {
        {"applied and saved", {{"errorCode", 0}, {"data", json::object()}}, true, true, true, true, 1},
        {"nothing to save", {{"errorCode", 0}}, false, true, true, true, 0},
        {"handler refuses", {{"errorCode", 0}}, true, false, true, false, 0},
        {"service error", {{"errorCode", 2}}, true, true, false, false, 0},
        {"client failure", {{"errorCode", -10000}, {"errorString", "HTTP_503"}}, true, true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store;

        // The handler may run on another thread, so its flag is atomic. The report arrives on the
        // main thread, the one running the loop, and needs no such care.
        std::atomic<bool> ran = false;
        std::optional<bool> reported;
        bool reportedOnMain = false;
        auto callback = ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
            [&](bool success) {
                reported = success;
                reportedOnMain = dispatch::isMainThread();
            },
            [&](const json& result, store::Context& context) {
                ran = true;
                EXPECT_EQ(result, c.reply);
                if (c.inserts) {
                    EXPECT_TRUE(context.insert(datamodel::kEntityAccount).ok());
                }
                return c.handlerAnswer;
            });
        ASSERT_TRUE(callback);
        ZPNeritApiCall::createApiCall();
        // The callback and the reply are copied into the block, which runs later on another
        // thread.
        ZPNeritApiCall::queue()->async([callback, reply = c.reply] { callback(reply); });
        ASSERT_TRUE(
            dispatch::PlainLoop::runUntil([&] { return reported.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(*reported, c.success);
        EXPECT_TRUE(reportedOnMain);
        EXPECT_EQ(ran, c.handlerRuns);
        EXPECT_EQ(store.storedAccounts(), c.saved);
        // Nothing a refused handler did is left for a later save to store.
        auto background = store.stack->sharedBackgroundContext();
        // Saves the shared context once more. If the refused account were still pending in it, the
        // count would now go from 0 to 1.
        background->performAndWait([&] { EXPECT_TRUE(background->save().ok()); });
        EXPECT_EQ(store.storedAccounts(), c.saved) << "a later save stored what the handler left";
    }
}

TEST(ZPNeritCallbackCreator, HandlerRunsOnTheGivenQueue) {
    TestStore store;
    auto queue = dispatch::Queue::createSerial("test.MailSyncerQueue");
    std::string handlerQueue;
    std::optional<bool> reported;
    auto callback = ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
        [&](bool success) { reported = success; },
        [&](const json&, store::Context&) {
            // Outside any queue there is no current one, and the empty label then fails the
            // comparison instead of crashing.
            handlerQueue = dispatch::Queue::current() ? dispatch::Queue::current()->label() : "";
            return true;
        },
        queue);
    ZPNeritApiCall::createApiCall();
    ZPNeritApiCall::queue()->async([callback] { callback(json{{"errorCode", 0}}); });
    ASSERT_TRUE(
        dispatch::PlainLoop::runUntil([&] { return reported.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*reported);
    EXPECT_EQ(handlerQueue, "test.MailSyncerQueue");
}

// The process's store is replaced while a request runs (a new world in the
// same process): its reply must not land in the new store, whose records
// carry the same identifiers as the old one's.
TEST(ZPNeritCallbackCreator, AReplyThatOutlivesItsStoreIsAppliedNowhere) {
    TestStore store;
    std::atomic<bool> ran = false;
    std::optional<bool> reported;
    auto callback = ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
        [&](bool success) { reported = success; },
        [&](const json&, store::Context& context) {
            ran = true;
            return context.insert(datamodel::kEntityAccount).ok();
        });
    ZPManagedObjectContextMonitor monitor;  // outlives `next`
    auto next = std::make_shared<ZPStoreStack>(store.home.path() / "Next.sqlite", monitor);
    // The swap falls between making the callback and running it, which is the case under test. The
    // new store has a file of its own, so the two can be counted apart.
    ZPStoreStack::installSharedStack(next);

    ZPNeritApiCall::createApiCall();
    ZPNeritApiCall::queue()->async([callback] { callback(json{{"errorCode", 0}}); });
    ASSERT_TRUE(
        dispatch::PlainLoop::runUntil([&] { return reported.has_value(); }, std::chrono::seconds(20)));
    // The caller is still told, with a failure, so it is not left waiting for a reply that was
    // thrown away.
    EXPECT_FALSE(*reported);
    EXPECT_FALSE(ran);
    EXPECT_EQ(store.storedAccounts(), 0u);
    auto reader =
        next->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    reader->performAndWait(
        [&] { EXPECT_EQ(reader->count(store::FetchRequest(datamodel::kEntityAccount)).value(), 0u); });
    // Locals are destroyed in reverse order, so the monitor goes before TestStore's destructor
    // could reset the stack. Without this line the new stack would stay installed after its
    // monitor was gone.
    ZPStoreStack::resetSharedStack();
}

TEST(ZPNeritCallbackCreator, NoHandlerGivesNoCallback) {
    // A missing handler gives an empty callback, which tests as false, so a caller can notice it
    // before sending anything.
    EXPECT_FALSE(ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback([](bool) {}, nullptr));
}

}  // namespace
}  // namespace pellam::nerit
