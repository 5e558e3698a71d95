// A reset against attachment downloads still on their way: the reset does
// not wait for them (one may take as long as a big file on a slow network),
// and none writes a former user's file after the wipe.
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

TEST_F(AttachmentCacheResetTest, AResetWhileADownloadIsOnItsWayLeavesNoFile) {
    const std::string downloadUri =
        deliverServiceAttachment("photo.png", "image", "png", testservice::tinyPng()).downloadUri;
    auto main = stack_->zorvel_managedObjectContext();
    auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(main);
    attachment->setDownloadUri(downloadUri);
    ASSERT_TRUE(main->save());

    // One download on its way (the service holds it) and an ask for the same
    // file waiting for it.
    auto& cache = ZPAttachmentFilesystemCache::sharedInstance();
    const fs::path file = cache.filePathForAttachment(attachment);
    service_->injectFault("download", testservice::Fault::held());
    cache.storeAttachment(attachment, nullptr);
    ASSERT_TRUE(runMainUntil([&] { return service_->requestCount("download") == 1; }, 30s));
    std::optional<std::optional<Bytes>> waiting;
    cache.storeAttachment(attachment, [&](const std::optional<Bytes>& data) { waiting = data; });

    std::optional<bool> reset;
    app::ZPAppResetter::create()->resetAppWithCallback([&](bool success) { reset = success; });
    ASSERT_TRUE(runMainUntil([&] { return reset.has_value(); }, 30s)) << "the reset waited for the download";
    EXPECT_EQ(reset, true);
    cache.attachmentFilesystemCacheQueue()->sync([] {});
    ASSERT_TRUE(waiting.has_value()) << "the ask waiting for the download was never answered";
    EXPECT_FALSE(waiting->has_value()) << "a former user's file was handed on";

    // The held reply comes in after the wipe.
    service_->releaseHeld();
    ASSERT_TRUE(cache.waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(service_->requestCount("download"), 1u) << "the ask for the same file downloaded again";
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace pellam::test
