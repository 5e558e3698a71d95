/*
 * Gives engine tests a store over one file that can be closed and opened again within a test.
 * Opening builds a monitor and a stack on it and installs the stack as the shared one; closing
 * undoes this in the opposite order. The engine has to be settled before the store is closed,
 * which reopen() and endEngineWorld() see to.
 */
#include "support/EngineStore.h"

#include <chrono>

#include "MailProcessing/ZPEngineSettling.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::test {

EngineStore::EngineStore(std::filesystem::path file) : file_(std::move(file)) {
    open();
}

EngineStore::~EngineStore() {
    close();
}

void EngineStore::open() {
    {
        std::lock_guard lock(mutex_);
        monitor_ = std::make_unique<ZPManagedObjectContextMonitor>();
        monitor_->startMonitoring();
        stack_ = std::make_shared<ZPStoreStack>(file_, *monitor_);
    }
    // Outside the block above, because stack() takes the mutex itself.
    ZPStoreStack::installSharedStack(stack());
}

void EngineStore::close() {
    std::unique_ptr<ZPManagedObjectContextMonitor> monitor;
    std::shared_ptr<ZPStoreStack> stack;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock, so the teardown runs without it and a second close() finds
        // nothing and returns.
        stack = std::move(stack_);
        monitor = std::move(monitor_);
    }
    if (!stack) return;
    ZPStoreStack::resetSharedStack();
    // Main-queue merges queued by the last saves still name its contexts.
    dispatch::PlainLoop::drain();
    // Released before the monitor, which the stack was given by reference.
    stack.reset();
    monitor->stopMonitoring();
}

void EngineStore::reopen() {
    settleEngine();
    close();
    open();
}

std::shared_ptr<ZPStoreStack> EngineStore::stack() {
    std::lock_guard lock(mutex_);
    return stack_;
}

ContextPtr EngineStore::mainContext() {
    return stack()->zorvel_managedObjectContext();
}

ContextPtr EngineStore::freshContext() {
    return stack()->zorvel_createManagedObjectContextWithConcurrencyType(
        store::ConcurrencyType::PrivateQueue);
}

void settleEngine() {
    if (!mailprocessing::settleEngine()) ADD_FAILURE() << "the engine still had work queued after 30 s";
}

void endEngineWorld(testservice::TestService* service, EngineStore* store,
                    const std::function<void()>& endSession) {
    // The service stops first, and the session and store go only once the engine has settled.
    if (service) service->stop();
    settleEngine();
    if (endSession) endSession();
    if (store) store->close();
}

void EngineStoreTest::SetUp() {
    NeritServiceTest::SetUp();
    store_ = std::make_unique<EngineStore>(home_->path() / kStoreFileName);
}

void EngineStoreTest::TearDown() {
    endEngineWorld(service_.get(), store_.get(), [] { nerit::ZPNeritEnvironment::reset(); });
    store_.reset();
    NeritServiceTest::TearDown();
}

}  // namespace pellam::test
