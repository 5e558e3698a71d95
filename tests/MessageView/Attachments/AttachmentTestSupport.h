// Attachment pages against the loopback service: a message's attachment
// record whose download the service serves, files in the attachment cache
// and next to it, a fifo that tells whether anyone opened it, and PDFs.
#pragma once

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/ZPAttachment.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageView/Attachments/ZPAttachmentContent.h"

// Qt after the store's headers: its "slots" keyword is a member's name there.
#include "support/PdfFixtures.h"

namespace pellam::test {

class AttachmentServiceTest : public OutboxServiceTest {
  protected:
    void SetUp() override {
        OutboxServiceTest::SetUp();
        downloadUri_ =
            deliverServiceAttachment("photo.png", "image", "png", testservice::tinyPng()).downloadUri;
        outside_ = home_->path() / "outside";
        std::filesystem::create_directories(outside_);
    }

    void TearDown() override {
        ASSERT_TRUE(cache().waitUntilIdle(std::chrono::seconds(30)));
        settleEngine();
        OutboxServiceTest::TearDown();
    }

    static mailprocessing::ZPAttachmentFilesystemCache& cache() {
        return mailprocessing::ZPAttachmentFilesystemCache::sharedInstance();
    }
    static std::filesystem::path cacheFolder() { return ZPAttachment::attachmentCacheDirectoryPath(); }

    // The attachment as the message screen holds it (main context), with
    // the service's download address.
    std::shared_ptr<ZPAttachment> record(const std::string& name = "photo.png",
                                         const std::string& mimeType = "image/png") {
        auto main = stack_->zorvel_managedObjectContext();
        auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(main);
        a->setName(name);
        a->setMimeType(mimeType);
        a->setDownloadUri(downloadUri_);
        EXPECT_TRUE(main->save());
        return a;
    }
    std::string serverURL(const std::shared_ptr<ZPAttachment>& a) {
        return cache().serverURLStringOfAttachment(a);
    }

    // A file of the cache folder holding `bytes`, and its URL.
    static std::string cachedFile(const std::string& name, const Bytes& bytes) {
        const auto path = cacheFolder() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return "file://" + path.string();
    }

    // A fifo: opening it to read would wait for a writer, so a refusal that
    // answers proves it was left alone; readerOpened says otherwise.
    std::filesystem::path fifo(const std::filesystem::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
    static bool readerOpened(const std::filesystem::path& fifoPath) {
        const int fd = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno != ENXIO;
        ::close(fd);  // lets a reader that was waiting go on
        return true;
    }

    // Tells whether a file was opened while it watched (inotify).
    class OpenWatch {
      public:
        explicit OpenWatch(const std::filesystem::path& file)
            : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
            EXPECT_GE(fd_, 0);
            EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS), 0) << file;
        }
        ~OpenWatch() { ::close(fd_); }
        OpenWatch(const OpenWatch&) = delete;
        OpenWatch& operator=(const OpenWatch&) = delete;
        bool opened() const {
            char events[4096];
            return ::read(fd_, events, sizeof events) > 0;
        }

      private:
        int fd_;
    };

    // Loads and waits for the answer on the main queue.
    std::optional<Result<messageview::ZPAttachmentContent>> load(const std::shared_ptr<ZPAttachment>& a,
                                                                 const std::string& url,
                                                                 const std::string& mimeType) {
        std::optional<Result<messageview::ZPAttachmentContent>> answer;
        bool onMain = false;
        messageview::loadAttachmentContent(a, url, mimeType, [&](Result<messageview::ZPAttachmentContent> r) {
            onMain = dispatch::isMainThread();
            answer.emplace(std::move(r));
        });
        runMainUntil([&] { return answer.has_value(); }, std::chrono::seconds(30));
        EXPECT_TRUE(!answer || onMain) << "answered off the main queue";
        return answer;
    }

    std::string downloadUri_;
    std::filesystem::path outside_;
};

}  // namespace pellam::test
