#include "support/EngineStore.h"

#include <chrono>

#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MailProcessing/ZPMailTriager.h"
#include "NERIT/ZPNeritApiCall.h"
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
    ZPStoreStack::installSharedStack(stack());
}

void EngineStore::close() {
    std::unique_ptr<ZPManagedObjectContextMonitor> monitor;
    std::shared_ptr<ZPStoreStack> stack;
    {
        std::lock_guard lock(mutex_);
        stack = std::move(stack_);
        monitor = std::move(monitor_);
    }
    if (!stack) return;
    ZPStoreStack::resetSharedStack();
    // Main-queue merges queued by the last saves still name its contexts.
    dispatch::PlainLoop::drain();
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
    using namespace mailprocessing;
    // One queue's work queues more on another (a triage records and pushes
    // on the syncer, a reply's result comes back on the main queue), hence
    // the rounds.
    for (int round = 0; round < 3; ++round) {
        ZPClientStateManager::queue()->barrierSync([] {});
        ZPMailTriager::queue()->barrierSync([] {});
        ZPMailSyncer::sharedInstance().queue()->sync([] {});
        ZPFolderProcessor::messageSendQueue()->sync([] {});
        ZPFolderProcessor::saveDraftQueue()->sync([] {});
        ZPAttachmentFilesystemCache::queue()->sync([] {});
        nerit::ZPNeritApiCall::queue()->barrierSync([] {});
        // A send or save in progress closes its task from its reply's callback.
        dispatch::PlainLoop::runUntil([] { return ZPBackgroundTasks::shared().openTaskCount() == 0; },
                                      std::chrono::seconds(30));
        dispatch::PlainLoop::drain();
    }
    // The rounds above cover the usual chains; a longer one (a reply's
    // handler that queues a clearing that queues a save) is done only once
    // no pool thread has work left and the main queue stays empty after it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!dispatch::PlainLoop::runUntil(
                [] { return dispatch::poolIsIdle() && ZPBackgroundTasks::shared().openTaskCount() == 0; },
                left))
            break;
        if (dispatch::PlainLoop::drain() == 0 && dispatch::poolIsIdle()) return;
    }
    ADD_FAILURE() << "the engine still had work queued after 30 s";
}

void endEngineWorld(testservice::TestService* service, EngineStore* store,
                    const std::function<void()>& endSession) {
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
