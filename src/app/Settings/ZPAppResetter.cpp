/*
 * Signs the user out, then erases the local mail store and attachment cache while the engine's
 * queues are held still. The work hops from the main queue to a global one, where fenceAndWipe
 * recurses through the queue list, one barrier per level, and wipe runs at the innermost level.
 * The two clears leave their results in member flags, which are read after the barriers have
 * unwound and sent back to the main queue as one answer.
 */
#include "app/Settings/ZPAppResetter.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "Common/ZPStopWatch.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MailProcessing/ZPMailTriager.h"
#include "NERIT/ZPNeritApiCall.h"
#include "platform/foundation/Log.h"

namespace pellam::app {

namespace fs = std::filesystem;
using mailprocessing::ZPAttachmentFilesystemCache;
using mailprocessing::ZPClientStateManager;
using mailprocessing::ZPFolderProcessor;
using mailprocessing::ZPMailSyncer;
using mailprocessing::ZPMailTriager;

void ZPAppResetter::resetApp(const std::shared_ptr<ZPAppResetDelegate>& delegate) {
    if (!delegate) return;
    delegate->presentSplashForReset();
    delegate->logoutCurrentUser();
    // Queued rather than called, so the main-thread turn that presents the splash and signs out
    // finishes before the wipe starts.
    dispatch::Queue::main()->async([delegate] {
        create()->resetAppWithCallback([delegate](bool success) {
            LOG_INFO("Reset App Succeeded: {}", success ? "YES" : "NO");
            delegate->dismissSplashAndShowLoginUI();
        });
    });
}

std::vector<ZPAppResetFencedQueue> ZPAppResetter::engineQueues() {
    // The list order is the nesting order: the first queue is held first and released last.
    return {
        {"ZPAttachmentFilesystemCache", ZPAttachmentFilesystemCache::queue()},
        {"ZPClientStateManager", ZPClientStateManager::queue()},
        {"ZPFolderProcessor (messageSendQueue)", ZPFolderProcessor::messageSendQueue()},
        {"ZPFolderProcessor (attachmentUploadQueue)", ZPFolderProcessor::attachmentUploadQueue()},
        {"ZPFolderProcessor (saveDraftQueue)", ZPFolderProcessor::saveDraftQueue()},
        {"ZPNeritApiCall", nerit::ZPNeritApiCall::queue()},
        {"ZPMailSyncer", ZPMailSyncer::sharedInstance().queue()},
        {"ZPMailTriager", ZPMailTriager::queue()},
    };
}

std::shared_ptr<ZPAppResetter> ZPAppResetter::create() {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr because resetAppWithCallback calls shared_from_this.
    return std::shared_ptr<ZPAppResetter>(new ZPAppResetter());
}

void ZPAppResetter::resetAppWithCallback(Callback callback) {
    // The captured self keeps the resetter alive until the block ends; resetApp drops its own
    // pointer as soon as this call returns.
    dispatch::Queue::global()->async([self = shared_from_this(), callback = std::move(callback)] {
        ZPStopWatch stopWatch("Reset App total time.");
        LOG_INFO("Starting to put up the barriers...");
        self->fenceAndWipe(engineQueues(), 0);
        LOG_INFO("Done with the barriers.");
        if (callback) {
            // Both flags start false and are set in wipe. Reading them here is sound because the
            // barriers are synchronous: fenceAndWipe returns only after wipe has finished.
            const bool success = self->storeCleared_ && self->attachmentCacheCleared_;
            dispatch::Queue::main()->async([callback, success] { callback(success); });
        }
        stopWatch.tick();
    });
}

void ZPAppResetter::fenceAndWipe(const std::vector<ZPAppResetFencedQueue>& queues, std::size_t index) {
    // End of the recursion: with eight queues, index 8 is reached inside eight nested barriers, so
    // all of them are held while wipe runs.
    if (index == queues.size()) {
        wipe();
        return;
    }
    const ZPAppResetFencedQueue& fenced = queues[index];
    // The call blocks until the queue's earlier work is done and this block has returned.
    // Recursing inside the block is what keeps the queue held during the deeper levels; recursing
    // after it would release each queue before the next was taken. It also lets the block capture
    // by reference.
    queues[index].queue->barrierSync([&] {
        LOG_INFO("Barrier call for {} started.", fenced.name);
        fenceAndWipe(queues, index + 1);
        LOG_INFO("Barrier call for {} stopped.", fenced.name);
    });
}

void ZPAppResetter::wipe() {
    auto stack = ZPStoreStack::sharedStack();
    ZPManagedObjectContextMonitor& monitor = stack->monitor();
    // Monitoring stops before the first delete is saved and resumes only after the contexts are
    // reset, so the monitor does not work on the wipe's own saves or on contexts still holding
    // erased objects.
    monitor.stopMonitoring();
    storeCleared_ = clearCoreData();
    attachmentCacheCleared_ = clearAttachmentCache();
    monitor.resetAllManagedObjectContexts();
    monitor.startMonitoring();
}

bool ZPAppResetter::clearCoreData() {
    ZPStopWatch stopWatch("Time spent to clear CoreData.");
    // The fence's own thread is no context's: it works in the shared
    // background one, which no engine job holds while the fence stands, and
    // every context forgets what it held once the wipe is done.
    auto context = ZPStoreStack::sharedStack()->sharedBackgroundContext();
    if (!context) {
        LOG_ERROR("App Reset: No store to clear: {}",
                  storeOpenError() ? storeOpenError()->description : std::string("unknown"));
        return false;
    }
    bool result = true;
    // The block writes to the local result by reference, which works because the call waits for
    // it.
    context->performAndWait([&] {
        store::FetchRequest accounts(datamodel::kEntityAccount);
        accounts.fetchBatchSize = 1;
        auto fetched = context->fetch(accounts);
        if (!fetched) {
            LOG_ERROR("App Reset: Error when fetching accounts, error: {}", fetched.error().description);
            // A failed fetch fails the reset but does not end it: the sweep below still runs, and
            // nothing later sets result back to true.
            result = false;
        } else if (fetched->empty()) {
            // Nothing signed in was stored: nothing is lost, and records
            // that belong to no account are still swept below.
            LOG_INFO("App Reset: No account record in CoreData.");
        } else {
            for (const auto& account : *fetched) context->deleteObject(account);
            // The account deletions are saved on their own before the sweep, so the sweep's
            // fetches come after that save.
            if (auto saved = context->save(); !saved) {
                LOG_ERROR("App Reset: Error when saving MOC. Error: {}", saved.error().description);
                result = false;
            }
        }
        for (const char* entity : kZPAppResetSweptEntities)
            removeOrphanRecordInEntityWithName(entity, context);
        // One save covers the deletions of the whole sweep, as removeOrphanRecordInEntityWithName
        // does not save.
        if (auto saved = context->save(); !saved) {
            LOG_ERROR("App Reset: Error when saving MOC. Error: {}", saved.error().description);
            result = false;
        }
    });
    stopWatch.tick();
    return result;
}

void ZPAppResetter::removeOrphanRecordInEntityWithName(const std::string& entity, const ContextPtr& context) {
    // clearCoreData calls this from inside performAndWait on the same context, so the context has
    // to allow nested calls.
    context->performAndWait([&] {
        ZPStopWatch stopWatch("Time spent to remove orphan in Entity: " + entity);
        store::FetchRequest request(entity);
        request.fetchBatchSize = 1;
        auto records = context->fetch(request);
        // A failed fetch counts as nothing left.
        if (records && !records->empty()) {
            LOG_WARN("Still {} record(s) left in the CoreData DB after reset in Entity: {}", records->size(),
                     entity);
            // The records are only marked as deleted here; the caller must save the context for
            // the deletion to reach the store.
            for (const auto& record : *records) context->deleteObject(record);
        }
        stopWatch.tick();
    });
}

bool ZPAppResetter::clearAttachmentCache() {
    ZPStopWatch stopWatch("Time spent to clear attachment cache.");
    // The path is asked for first: asking makes the folder, and an empty
    // folder removed is as good as one that was never there.
    const fs::path folder = ZPAttachment::attachmentCacheDirectoryPath();
    // Inside the cache queue's fence: a download still on its way ends in a
    // cache that is gone, and writes nothing.
    ZPAttachmentFilesystemCache::sharedInstance().forgetDownloads();
    // With an error code passed in, remove_all reports file system failures through it instead of
    // throwing. A missing folder leaves it clear.
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) {
        LOG_ERROR("Error removing Attachments cache folder. Error: {}", error.message());
        return false;
    }
    stopWatch.tick();
    return true;
}

}  // namespace pellam::app
