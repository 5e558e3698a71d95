// Gives the screens a file or network URL for an attachment and the bytes of
// image thumbnails. What is missing is downloaded into the attachment cache
// folder, one file per address named by the MD5 of that address, and served
// from disk afterwards. Asks are taken in order on the cache's serial queue;
// the downloads themselves run beside it, a few at a time, so that one slow
// file never holds the thumbnails and files asked for after it. Asks for an
// address already on its way wait for that download. Answers served from
// disk come at once on the caller's thread; the others on the cache queue.
//
// There is one cache, the shared one: its queue is the one a reset fences,
// and a reset forgets the downloads then on their way (forgetDownloads), so
// no download can write a former user's file after the wipe; its queued
// blocks never outlive the cache they use.
//
// Records are read on the caller's context queue; the download itself only
// carries the record's identifier and addresses to the cache queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MailProcessing/AttachmentDownload.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"

namespace pellam {
class ZPAttachment;
}  // namespace pellam

namespace pellam::mailprocessing {

inline constexpr const char* kZPAttachmentFilesystemCacheQueueSuffix = ".AttachmentFilesystemCacheQueue";

using ZPAttachmentDataCallback = std::function<void(const std::optional<Bytes>& data)>;

// What the message screen, the attachment views and compose use.
class ZPAttachmentStore {
  public:
    virtual ~ZPAttachmentStore() = default;
    virtual std::optional<std::string> urlOfAttachment(const std::shared_ptr<ZPAttachment>& attachment) = 0;
    virtual void loadThumbnailDataForImageAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                     bool forFullscreen,
                                                     ZPAttachmentDataCallback callback) = 0;
};

class ZPAttachmentFilesystemCache : public ZPAttachmentStore {
  public:
    static ZPAttachmentFilesystemCache& sharedInstance();
    // The shared instance's queue.
    static const dispatch::QueuePtr& queue();

    const dispatch::QueuePtr& attachmentFilesystemCacheQueue() const { return queue_; }

    // The compose file, else the cached file, else the server URL (and the
    // download starts, so the next call finds the file); nothing without a
    // download address.
    std::optional<std::string> urlOfAttachment(const std::shared_ptr<ZPAttachment>& attachment) override;
    void loadThumbnailDataForImageAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                             bool forFullscreen, ZPAttachmentDataCallback callback) override;

    bool attachmentCached(const std::shared_ptr<ZPAttachment>& attachment);
    bool attachmentThumbnailCached(const std::shared_ptr<ZPAttachment>& attachment, bool forFullscreen);

    // Download into the cache; the callback (may be empty) comes on the cache
    // queue with the data, or nothing when the download failed. Only a 2xx
    // reply with a body is kept, and only then does its MIME type reach the
    // record.
    void storeAttachment(const std::shared_ptr<ZPAttachment>& attachment, ZPAttachmentDataCallback callback);
    // The attachment's data, on the cache queue: the cached file when it is
    // there by the time the queue gets to it (a download queued earlier has
    // written it), else downloaded as storeAttachment does.
    void loadAttachmentData(const std::shared_ptr<ZPAttachment>& attachment,
                            ZPAttachmentDataCallback callback);
    void storeThumbnailOfAttachment(const std::shared_ptr<ZPAttachment>& attachment, bool forFullscreen,
                                    ZPAttachmentDataCallback callback);

    // Waits until every ask taken so far is answered and no download is on
    // its way, for at most `limit`; whether so. Not on the cache queue; on
    // the main thread, the main queue turns meanwhile. For code that drives
    // the engine from outside (tests, tools), as settleEngine is.
    bool waitUntilIdle(std::chrono::milliseconds limit);

    // What a reset does, on the fenced cache queue before the wipe: every
    // download then on its way is answered with nothing and writes no file.
    void forgetDownloads();

    // ---- addresses -------------------------------------------------------
    // "file://" + the attachment's cache file.
    std::string urlForAttachmentInFilesystem(const std::shared_ptr<ZPAttachment>& attachment);
    std::filesystem::path filePathForAttachment(const std::shared_ptr<ZPAttachment>& attachment);
    // The mail web host's HTTPS base followed by the record's download URI.
    std::string serverURLStringOfAttachment(const std::shared_ptr<ZPAttachment>& attachment);
    // The thumbnail URL with "&h=%d&w=%d" for the size asked for.
    std::string serverURLStringOfAttachmentThumbnail(const std::shared_ptr<ZPAttachment>& attachment,
                                                     bool forFullscreen);
    std::filesystem::path thumbnailFilePathForAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                         bool forFullscreen);
    // The cache folder plus the MD5 of `address`.
    std::filesystem::path filePathForFilename(const std::string& address);

  private:
    ZPAttachmentFilesystemCache();
    // Queues the download of the attachment's data; with `cachedFirst`, a
    // file already cached when the block runs is served instead.
    // `askedIn` is the generation the ask was made in: a reset since then
    // answers it with nothing.
    void queueThumbnailDownload(const std::shared_ptr<ZPAttachment>& attachment, bool forFullscreen,
                                bool cachedFirst, std::uint64_t askedIn, ZPAttachmentDataCallback callback);
    void queueAttachmentDownload(const std::shared_ptr<ZPAttachment>& attachment, bool cachedFirst,
                                 ZPAttachmentDataCallback callback);
    // On the queue: false, having answered `callback` with nothing, when a
    // reset came after the ask made in `askedIn`.
    bool stillAsked(std::uint64_t askedIn, const ZPAttachmentDataCallback& callback) const;
    using MimeTypeHandler = std::function<void(const std::string& mimeType)>;
    // On the queue: answers `callback` with `url`'s data once downloaded
    // into `file`, joining a download of `url` already on its way.
    void download(const std::string& url, const std::filesystem::path& file, std::size_t maxBytes,
                  MimeTypeHandler onMimeType, ZPAttachmentDataCallback callback);
    // On the queue: starts waiting downloads while fewer than
    // kMaxDownloadsAtOnce are on their way.
    void startDownloads();
    void downloadEnded(const std::string& url, std::uint64_t generation,
                       std::optional<ZPDownloadedAttachment> downloaded);
    // On the queue: whether a download of `url` failed after the ask
    // numbered `ask` was queued, so that the ask, which waited for it,
    // shares its failure instead of trying again at once.
    bool failedSince(const std::string& url, std::uint64_t ask) const;

    dispatch::QueuePtr queue_;
    dispatch::QueueAffinity affinity_;
    // Asks numbered as they are queued, from any thread.
    std::atomic<std::uint64_t> asks_{0};
    // On the queue only: per address, the number of the last ask queued when
    // its latest download failed.
    std::map<std::string, std::uint64_t> failedAfterAsk_;

    // On the queue only: the downloads asked for, by address, with whoever
    // waits for each; those not yet started in the order asked.
    struct Download {
        std::filesystem::path file;
        std::size_t maxBytes = 0;
        std::uint64_t generation = 0;
        bool started = false;
        std::vector<MimeTypeHandler> onMimeType;
        std::vector<ZPAttachmentDataCallback> callbacks;
    };
    std::map<std::string, Download> downloads_;
    std::deque<std::string> waitingToStart_;
    int running_ = 0;
    // On the queue only: the addresses of the downloads started and not yet
    // ended, whatever their generation. A download a reset forgot is still
    // on its way: a new one of its address waits for it to end rather than
    // fetching the same file beside it.
    std::map<std::string, int> onTheWire_;
    // Counts resets: a download that ends in another generation than it
    // started in belongs to a wiped cache, and so does an ask whose block
    // runs in another generation than it was made in. Changed on the queue
    // only; read by the asking threads too.
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace pellam::mailprocessing
