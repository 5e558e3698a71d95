// The store an engine test works in, and the one order in which an engine
// test's world ends.
//
// EngineStore: a store file in the test's home with its merge monitor on (as
// while the application is active), installed as the process's store, so the
// engine, the web-service call's result handlers and the test all work in it.
// It can be closed and opened again over the same file, as at a restart of
// the application.
//
// EngineStoreTest: the loopback service and the session stand-in of
// NeritServiceTest plus an EngineStore; the engine suites derive their own
// fixtures (seeding, look-ups) from it and set up or tear down nothing of
// the store, the service or the session themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "TestService.h"
#include "support/NeritTestSupport.h"

namespace pellam::test {

class EngineStore {
  public:
    explicit EngineStore(std::filesystem::path file);
    ~EngineStore();
    EngineStore(const EngineStore&) = delete;
    EngineStore& operator=(const EngineStore&) = delete;

    // Uninstalls the store and closes it; the merge monitor stops after the
    // store has gone, since its handlers keep the store's contexts.
    void close();
    // Closes the store and opens it again over the same file. Records of the
    // old contexts must not be used afterwards.
    void reopen();

    std::shared_ptr<ZPStoreStack> stack();
    // The store's main-queue context; on the main thread.
    ContextPtr mainContext();
    // A new private context of the store's own: it sees what is saved, and
    // nothing the engine's contexts hold unsaved.
    ContextPtr freshContext();
    // Runs `f(context)` inside a fresh context and gives what it returns.
    template <typename F>
    auto inFreshContext(F&& f) {
        auto context = freshContext();
        using R = decltype(f(context));
        if constexpr (std::is_void_v<R>) {
            context->performAndWait([&] { f(context); });
        } else {
            R result{};
            context->performAndWait([&] { result = f(context); });
            return result;
        }
    }

  private:
    void open();

    const std::filesystem::path file_;
    std::mutex mutex_;  // guards monitor_ and stack_
    std::unique_ptr<ZPManagedObjectContextMonitor> monitor_;
    std::shared_ptr<ZPStoreStack> stack_;
};

// Runs the engine's queues and the main loop until what is queued on them
// now has run, and what that queued in turn.
void settleEngine();

// Ends an engine test's world. The order is what makes it safe:
//  1. The service stops first, so that a reply it still holds back (a held
//     or delayed fault) fails at once instead of being waited for.
//  2. The engine settles while everything its work may reach is still in
//     place: a job that ran after the store was uninstalled would open the
//     default store in the home, and one that ran after the session stand-in
//     went would reach the real session manager and the keychain.
//  3. `endSession` ends the session (the web-service environment back to its
//     built-ins, and whatever else stands in for the shell): nothing calls
//     it any more.
//  4. The store is uninstalled and closed.
// The caller removes the home last, since the store file lives in it. A
// world whose set-up stopped half-way may lack the service or the store.
void endEngineWorld(testservice::TestService* service, EngineStore* store,
                    const std::function<void()>& endSession);

class EngineStoreTest : public NeritServiceTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The engine's queues and the main loop, run dry (settleEngine).
    static void settleEngine() { test::settleEngine(); }

    EngineStore& store() { return *store_; }
    ContextPtr mainContext() { return store_->mainContext(); }
    ContextPtr freshContext() { return store_->freshContext(); }
    template <typename F>
    auto inFreshContext(F&& f) {
        return store_->inFreshContext(std::forward<F>(f));
    }

    std::unique_ptr<EngineStore> store_;
};

}  // namespace pellam::test
