// A reset against attachment downloads still on their way: every download
// runs on the shared cache's queue, which the reset fences, so none writes a
// former user's file after the wipe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "DataModel/ZPAttachment.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "app/Settings/ZPAppResetter.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using mailprocessing::ZPAttachmentFilesystemCache;
using namespace std::chrono_literals;

class AttachmentCacheResetTest : public OutboxServiceTest {};

TEST_F(AttachmentCacheResetTest, AResetWhileADownloadIsQueuedLeavesNoFile) {
    const std::string downloadUri =
        deliverServiceAttachment("photo.png", "image", "png", testservice::tinyPng()).downloadUri;
    auto main = stack_->zorvel_managedObjectContext();
    auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(main);
    attachment->setDownloadUri(downloadUri);
    ASSERT_TRUE(main->save());

    // One download on its way (the service holds it) and one queued behind.
    auto& cache = ZPAttachmentFilesystemCache::sharedInstance();
    const fs::path file = cache.filePathForAttachment(attachment);
    service_->injectFault("download", testservice::Fault::held());
    cache.storeAttachment(attachment, nullptr);
    ASSERT_TRUE(runMainUntil([&] { return service_->requestCount("download") == 1; }, 30s));
    cache.storeAttachment(attachment, nullptr);

    std::optional<bool> reset;
    app::ZPAppResetter::create()->resetAppWithCallback([&](bool success) { reset = success; });
    // The fence waits for the queue: no wipe while its downloads are on
    // their way.
    EXPECT_FALSE(runMainUntil([&] { return reset.has_value(); }, 500ms));
    service_->releaseHeld();
    ASSERT_TRUE(runMainUntil([&] { return reset.has_value(); }, 30s));
    EXPECT_EQ(reset, true);
    cache.attachmentFilesystemCacheQueue()->sync([] {});
    EXPECT_EQ(service_->requestCount("download"), 2u) << "both ran, before the wipe";
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace pellam::test
