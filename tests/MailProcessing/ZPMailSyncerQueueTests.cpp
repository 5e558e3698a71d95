#include <gtest/gtest.h>

#include "MailProcessing/ZPMailSyncer.h"

namespace pellam::mailprocessing {
namespace {

// The set of changes in flight belongs to the syncer's queue and has no lock
// of its own: touched from anywhere else it races with the syncer's jobs.
// Checked builds stop at the first such touch.
#ifndef NDEBUG
TEST(ZPMailSyncerQueueDeathTest, TheInFlightSetIsTouchedOnlyOnTheSyncerQueue) {
    auto& syncer = ZPMailSyncer::sharedInstance();
    std::size_t kept = 1;
    syncer.queue()->sync([&] { kept = syncer.getUnprocessedMessages({}, kZPMessageStateDeleted).size(); });
    EXPECT_EQ(kept, 0u);
    EXPECT_DEATH(syncer.getUnprocessedMessages({}, kZPMessageStateDeleted),
                 "the syncer's in-flight set used on main, but it belongs to .*\\.MailSyncerQueue");
}
#endif

}  // namespace
}  // namespace pellam::mailprocessing
