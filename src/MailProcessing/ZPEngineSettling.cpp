#include "MailProcessing/ZPEngineSettling.h"

#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MailProcessing/ZPMailTriager.h"
#include "NERIT/ZPNeritApiCall.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::mailprocessing {

bool settleEngine(std::chrono::milliseconds limit) {
    // One queue's work queues more on another (a triage records and pushes
    // on the syncer, a reply's result comes back on the main queue), hence
    // the rounds.
    for (int round = 0; round < 3; ++round) {
        ZPClientStateManager::queue()->barrierSync([] {});
        ZPMailTriager::queue()->barrierSync([] {});
        ZPMailSyncer::sharedInstance().queue()->sync([] {});
        ZPFolderProcessor::messageSendQueue()->sync([] {});
        ZPFolderProcessor::saveDraftQueue()->sync([] {});
        ZPAttachmentFilesystemCache::sharedInstance().waitUntilIdle(limit);
        nerit::ZPNeritApiCall::queue()->barrierSync([] {});
        // A send or save in progress closes its task from its reply's callback.
        dispatch::PlainLoop::runUntil([] { return ZPBackgroundTasks::shared().openTaskCount() == 0; }, limit);
        dispatch::PlainLoop::drain();
    }
    // The rounds above cover the usual chains; a longer one (a reply's
    // handler that queues a clearing that queues a save) is done only once
    // no pool thread has work left and the main queue stays empty after it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!dispatch::PlainLoop::runUntil(
                [] { return dispatch::poolIsIdle() && ZPBackgroundTasks::shared().openTaskCount() == 0; },
                left))
            break;
        if (dispatch::PlainLoop::drain() == 0 && dispatch::poolIsIdle()) return true;
    }
    return false;
}

}  // namespace pellam::mailprocessing
