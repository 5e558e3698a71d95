/*
 * Finds attachments and thumbnails on disk by their address and downloads what is missing. An ask
 * carries plain values or a record's identifier to the serial queue, where a block looks for the
 * file and for a recent failure, then joins or adds an entry in downloads_. startDownloads hands
 * waiting entries to a global queue; downloadEnded comes back to the serial queue, writes the file
 * and answers the waiters. Apart from the two atomic counters, this bookkeeping is touched on the
 * serial queue only and so needs no lock. forgetDownloads raises the generation, by which older
 * asks and downloads are recognised and dropped.
 */
#include "MailProcessing/ZPAttachmentFilesystemCache.h"

#include <regex>
#include <thread>

#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAttachment.h"
#include "MailProcessing/AttachmentDownload.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::mailprocessing {

namespace {

// These sizes become part of the thumbnail address, and so of its cache file name: after a change
// here, thumbnails stored under the old size are no longer found and are downloaded again.
constexpr int kListThumbnailHeightPhone = 160;
constexpr int kListThumbnailHeightPad = 288;
constexpr int kListThumbnailWidth = 4096;
constexpr int kFullscreenThumbnailHeight = 4096;
constexpr int kFullscreenThumbnailWidth = 1000;
// Enough to fill a screen of tiles without waiting on each other; few
// enough that a mail of fifty pictures does not open fifty connections.
constexpr int kMaxDownloadsAtOnce = 4;

// An absent address and an empty one count alike as no address.
bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

std::string fileURL(const std::filesystem::path& path) {
    return "file://" + path.string();
}

// A missing path, a path that is not a regular file and a failed read all give nothing, which the
// callers take as "not cached" and go on to download.
std::optional<Bytes> readIfPresent(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    auto data = readFile(path);
    if (!data) return std::nullopt;
    return std::move(*data);
}

// A failed write is only logged. The waiters still get the bytes from memory, and the next ask,
// finding no file, downloads again. The write is atomic because
// loadThumbnailDataForImageAttachment may read the same file from another thread meanwhile.
void writeCacheFile(const std::filesystem::path& file, const Bytes& data) {
    if (auto written = writeFileAtomically(file, data); !written)
        LOG_ERROR("fail to write Data to file system with error: {}", written.error().description);
}

}  // namespace

// The language runs a local static's initialiser once even when several threads make the first
// call together, so no lock is needed here.
ZPAttachmentFilesystemCache& ZPAttachmentFilesystemCache::sharedInstance() {
    // Never destroyed: blocks on its queue may run until the process ends.
    static auto* instance = new ZPAttachmentFilesystemCache();
    return *instance;
}

const dispatch::QueuePtr& ZPAttachmentFilesystemCache::queue() {
    return sharedInstance().queue_;
}

// affinity_ is built from queue_, so queue_ must stay declared before it in the class: members are
// initialised in the order of their declaration, not of this list.
ZPAttachmentFilesystemCache::ZPAttachmentFilesystemCache()
    : queue_(dispatch::Queue::createSerial(Bundle::identifier() + kZPAttachmentFilesystemCacheQueueSuffix)),
      affinity_(queue_) {}

// ---- addresses ---------------------------------------------------------

std::filesystem::path ZPAttachmentFilesystemCache::filePathForFilename(const std::string& address) {
    // The hex digest is 32 characters without slashes, so an address of whatever length or content
    // gives a usable file name.
    return ZPAttachment::attachmentCacheDirectoryPath() / md5Hex(address);
}

std::string ZPAttachmentFilesystemCache::serverURLStringOfAttachment(
    const std::shared_ptr<ZPAttachment>& attachment) {
    // Without a download URI this is the bare base URL. urlOfAttachment and
    // queueAttachmentDownload turn such records away before they use it.
    return net::ServiceHosts::current().mailWebBaseURL() + attachment->downloadUri().value_or("");
}

std::string ZPAttachmentFilesystemCache::serverURLStringOfAttachmentThumbnail(
    const std::shared_ptr<ZPAttachment>& attachment, bool forFullscreen) {
    int height = kFullscreenThumbnailHeight, width = kFullscreenThumbnailWidth;
    if (!forFullscreen) {
        height = recordsEnvironment()->isPadIdiom() ? kListThumbnailHeightPad : kListThumbnailHeightPhone;
        width = kListThumbnailWidth;
    }
    return attachment->thumbnailUrl().value_or("") + "&h=" + std::to_string(height) +
           "&w=" + std::to_string(width);
}

std::filesystem::path ZPAttachmentFilesystemCache::filePathForAttachment(
    const std::shared_ptr<ZPAttachment>& attachment) {
    return filePathForFilename(serverURLStringOfAttachment(attachment));
}

std::filesystem::path ZPAttachmentFilesystemCache::thumbnailFilePathForAttachment(
    const std::shared_ptr<ZPAttachment>& attachment, bool forFullscreen) {
    return filePathForFilename(serverURLStringOfAttachmentThumbnail(attachment, forFullscreen));
}

std::string ZPAttachmentFilesystemCache::urlForAttachmentInFilesystem(
    const std::shared_ptr<ZPAttachment>& attachment) {
    return fileURL(filePathForAttachment(attachment));
}

bool ZPAttachmentFilesystemCache::attachmentCached(const std::shared_ptr<ZPAttachment>& attachment) {
    std::error_code ec;
    // The overload with an error code does not throw on a file system error; it returns false, so
    // such a file counts as not cached.
    return std::filesystem::exists(filePathForAttachment(attachment), ec);
}

bool ZPAttachmentFilesystemCache::attachmentThumbnailCached(const std::shared_ptr<ZPAttachment>& attachment,
                                                            bool forFullscreen) {
    std::error_code ec;
    return std::filesystem::exists(thumbnailFilePathForAttachment(attachment, forFullscreen), ec);
}

// ---- answers -------------------------------------------------------------

std::optional<std::string> ZPAttachmentFilesystemCache::urlOfAttachment(
    const std::shared_ptr<ZPAttachment>& attachment) {
    if (!attachment) return std::nullopt;
    // The local file comes before the check of the download URI, so an attachment that has only a
    // local file still gets a URL.
    if (auto local = attachment->fileURLOfLocalCache()) return fileURL(*local);
    if (!nonEmpty(attachment->downloadUri())) return std::nullopt;
    if (attachmentCached(attachment)) return urlForAttachmentInFilesystem(attachment);
    // Asked again before the first download is in (a tile, then the page
    // it opens): the queued download serves both.
    queueAttachmentDownload(attachment, true, nullptr);
    return serverURLStringOfAttachment(attachment);
}

void ZPAttachmentFilesystemCache::loadThumbnailDataForImageAttachment(
    const std::shared_ptr<ZPAttachment>& attachment, bool forFullscreen, ZPAttachmentDataCallback callback) {
    if (!attachment) {
        if (callback) callback(std::nullopt);
        return;
    }
    if (attachment->localCacheExists()) {
        if (callback) callback(attachment->dataCachedLocally());
        return;
    }
    if (!nonEmpty(attachment->thumbnailUrl())) {
        if (callback) callback(std::nullopt);
        return;
    }
    // Read on the caller's thread, without waiting for the serial queue. A miss is not final: the
    // block queued below looks again, as an earlier download may have written the file by then.
    if (auto cached = readIfPresent(thumbnailFilePathForAttachment(attachment, forFullscreen))) {
        if (callback) callback(cached);
        return;
    }
    // Queued behind what is already waiting, then the download queues in
    // turn: a burst of requests is served in order.
    const store::ObjectID id = attachment->objectID();
    // Taken at the time of the ask and passed through both queued blocks, so that a reset at
    // whatever point between here and the download is noticed.
    const std::uint64_t askedIn = generation_.load();
    queue_->async([this, id, forFullscreen, askedIn, callback = std::move(callback)] {
        if (!stillAsked(askedIn, callback)) return;
        auto context = sharedBackgroundContext();
        std::shared_ptr<ZPAttachment> shared;
        if (context)
            context->performAndWait([&] { shared = zorvel_safeObjectWithID<ZPAttachment>(context, id); });
        if (!shared) {
            if (callback) callback(std::nullopt);
            return;
        }
        // A record found means the context is there too, so it is not checked again.
        // queueThumbnailDownload reads the record's thumbnail URL and therefore has to run inside
        // the context.
        context->performAndWait(
            [&] { queueThumbnailDownload(shared, forFullscreen, true, askedIn, callback); });
    });
}

// Passing false skips both the cached file and a remembered failure, so this fetches afresh,
// though it still joins a download of the same address already under way.
void ZPAttachmentFilesystemCache::storeAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                  ZPAttachmentDataCallback callback) {
    queueAttachmentDownload(attachment, false, std::move(callback));
}

void ZPAttachmentFilesystemCache::loadAttachmentData(const std::shared_ptr<ZPAttachment>& attachment,
                                                     ZPAttachmentDataCallback callback) {
    queueAttachmentDownload(attachment, true, std::move(callback));
}

void ZPAttachmentFilesystemCache::queueAttachmentDownload(const std::shared_ptr<ZPAttachment>& attachment,
                                                          bool cachedFirst,
                                                          ZPAttachmentDataCallback callback) {
    if (!attachment || !nonEmpty(attachment->downloadUri())) {
        if (callback) callback(std::nullopt);
        return;
    }
    // All that the block needs from the record is copied here, in the caller's context; the block
    // itself never touches the record, only its identifier.
    const std::string url = serverURLStringOfAttachment(attachment);
    const auto file = filePathForAttachment(attachment);
    const store::ObjectID id = attachment->objectID();
    const std::optional<std::string> storedType = attachment->mimeType();
    const std::size_t maxBytes = attachmentDownloadCap(attachment->size());
    // The number is taken before the block is queued, so a failure recorded between this line and
    // the block's run has a number at least as high, and failedSince sees that the ask was already
    // waiting.
    const std::uint64_t ask = ++asks_;
    const std::uint64_t askedIn = generation_.load();
    queue_->async([this, url, file, id, storedType, maxBytes, cachedFirst, ask, askedIn,
                   callback = std::move(callback)]() mutable {
        if (!stillAsked(askedIn, callback)) return;
        if (cachedFirst) {
            if (auto cached = readIfPresent(file)) {
                if (callback) callback(cached);
                return;
            }
            // The tile, the page and its viewer ask for one file within a
            // moment: under an outage one failed download answers them all,
            // where each trying again would keep the page waiting for a
            // time-out apiece.
            if (failedSince(url, ask)) {
                if (callback) callback(std::nullopt);
                return;
            }
        }
        download(
            url, file, maxBytes,
            [id, storedType](const std::string& mimeType) {
                // An empty type leaves the record as it is, and an unchanged one saves a write. A
                // record with no stored type never compares equal to a string, so it takes
                // whatever type the reply names.
                if (mimeType.empty() || mimeType == storedType) return;
                auto context = sharedBackgroundContext();
                if (!context) return;
                context->performAndWait([&] {
                    // Looked up anew by identifier, as the record may have been deleted while the
                    // download ran.
                    auto record = zorvel_safeObjectWithID<ZPAttachment>(context, id);
                    if (!record) return;
                    record->setMimeType(mimeType);
                    if (auto saved = context->save(); !saved)
                        LOG_ERROR("Error saving moc: {}", saved.error().description);
                });
            },
            std::move(callback));
    });
}

void ZPAttachmentFilesystemCache::storeThumbnailOfAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                             bool forFullscreen,
                                                             ZPAttachmentDataCallback callback) {
    queueThumbnailDownload(attachment, forFullscreen, false, generation_.load(), std::move(callback));
}

void ZPAttachmentFilesystemCache::queueThumbnailDownload(const std::shared_ptr<ZPAttachment>& attachment,
                                                         bool forFullscreen, bool cachedFirst,
                                                         std::uint64_t askedIn,
                                                         ZPAttachmentDataCallback callback) {
    if (!attachment || !nonEmpty(attachment->thumbnailUrl())) {
        if (callback) callback(std::nullopt);
        return;
    }
    // The file is named by the address as the service gave it; only the
    // request goes over TLS.
    const std::string address = serverURLStringOfAttachmentThumbnail(attachment, forFullscreen);
    const auto file = filePathForFilename(address);
    const std::string url = std::regex_replace(address, std::regex("^http://"), "https://");
    const std::uint64_t ask = ++asks_;
    // Queued again behind what waits by now, which may be a reset.
    queue_->async([this, url, file, cachedFirst, ask, askedIn, callback = std::move(callback)]() mutable {
        if (!stillAsked(askedIn, callback)) return;
        // Two tiles of one picture ask at once (a screen laid out again
        // while the first answer is on its way): the download queued first
        // serves them both, or tells them both it failed.
        if (cachedFirst) {
            if (auto cached = readIfPresent(file)) {
                if (callback) callback(cached);
                return;
            }
            if (failedSince(url, ask)) {
                if (callback) callback(std::nullopt);
                return;
            }
        }
        download(url, file, kZPMaxThumbnailBytes, nullptr, std::move(callback));
    });
}

void ZPAttachmentFilesystemCache::download(const std::string& url, const std::filesystem::path& file,
                                           std::size_t maxBytes, MimeTypeHandler onMimeType,
                                           ZPAttachmentDataCallback callback) {
    PELLAM_CHECK_ON_QUEUE(affinity_, "the attachment cache's downloads");
    // When the address is already there, try_emplace changes nothing: the file and byte limit of
    // the first ask stand, and the later one only adds its handlers to the lists.
    auto [entry, fresh] = downloads_.try_emplace(url);
    Download& d = entry->second;
    if (fresh) {
        d.file = file;
        d.maxBytes = maxBytes;
        d.generation = generation_;
        waitingToStart_.push_back(url);
    }
    if (onMimeType) d.onMimeType.push_back(std::move(onMimeType));
    if (callback) d.callbacks.push_back(std::move(callback));
    startDownloads();
}

void ZPAttachmentFilesystemCache::startDownloads() {
    std::deque<std::string> stillOnTheWire;
    // With three running and A, B, C waiting, where A is still on the wire from before a reset, A
    // is set aside, B takes the fourth place and the loop ends; the queue is then A, C.
    while (running_ < kMaxDownloadsAtOnce && !waitingToStart_.empty()) {
        std::string url = std::move(waitingToStart_.front());
        waitingToStart_.pop_front();
        const auto d = downloads_.find(url);
        // A name whose entry is gone or already started is dropped without using up a place.
        if (d == downloads_.end() || d->second.started) continue;
        if (onTheWire_.contains(url)) {
            stillOnTheWire.push_back(std::move(url));
            continue;
        }
        d->second.started = true;
        ++running_;
        ++onTheWire_[url];
        // Off the queue, which goes on taking asks and serving files.
        dispatch::Queue::global()->async(
            [this, url, maxBytes = d->second.maxBytes, generation = d->second.generation] {
                // This runs off the serial queue, so it works on copies of the limit and
                // generation and leaves downloads_ alone. The result goes back to the serial queue
                // before any shared state changes.
                auto downloaded = downloadAttachmentData(url, maxBytes);
                queue_->async([this, url, generation, downloaded = std::move(downloaded)]() mutable {
                    downloadEnded(url, generation, std::move(downloaded));
                });
            });
    }
    // They keep their turn, ahead of what was asked for after them.
    waitingToStart_.insert(waitingToStart_.begin(), stillOnTheWire.begin(), stillOnTheWire.end());
}

void ZPAttachmentFilesystemCache::downloadEnded(const std::string& url, std::uint64_t generation,
                                                std::optional<ZPDownloadedAttachment> downloaded) {
    PELLAM_CHECK_ON_QUEUE(affinity_, "the attachment cache's downloads");
    // Done before the generation check below, because a forgotten download held its place and its
    // address until now too. Returning first would leave that place taken for good.
    --running_;
    if (const auto wire = onTheWire_.find(url); wire != onTheWire_.end() && --wire->second == 0)
        onTheWire_.erase(wire);
    // Called once the address is off the wire, so a newer download of the same address that was
    // waiting for this one can start now.
    startDownloads();
    // Say a download began in generation 2, a reset made it 3, and the address was asked for
    // again. The old result carries 2 and is dropped, and the new entry stays for its own download
    // to answer.
    const auto entry = downloads_.find(url);
    // A reset forgot it (and answered its waiters): the cache it was for is gone.
    if (generation != generation_ || entry == downloads_.end() || entry->second.generation != generation)
        return;
    // The entry leaves the map before the waiters are answered, so a later ask for the address
    // starts a new download instead of joining a finished one.
    Download d = std::move(entry->second);
    downloads_.erase(entry);
    if (!downloaded) {
        // If asks 5 and 6 for this address are numbered and the counter stands at 7 when the
        // download fails, 7 is stored: 5 and 6 share the failure, while ask 8 tries again.
        failedAfterAsk_[url] = asks_.load();
        for (const auto& callback : d.callbacks) callback(std::nullopt);
        return;
    }
    failedAfterAsk_.erase(url);
    // The type handlers come before the data callbacks, so the record has had its type set, where
    // that succeeds, by the time a waiter hears of the data.
    for (const auto& onMimeType : d.onMimeType) onMimeType(downloaded->mimeType);
    // Written before the callbacks, so whoever hears of the data finds the file.
    writeCacheFile(d.file, downloaded->data);
    const std::optional<Bytes> data = std::move(downloaded->data);
    for (const auto& callback : d.callbacks) callback(data);
}

bool ZPAttachmentFilesystemCache::waitUntilIdle(std::chrono::milliseconds limit) {
    // A steady clock, so a change of the system time neither shortens nor lengthens the wait. The
    // limit is checked after the state, so even a limit of zero looks once.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool idle = false;
        // running_ is checked as well because a download forgotten by a reset has no entry in
        // downloads_ but is still under way.
        queue_->sync([&] { idle = downloads_.empty() && running_ == 0; });
        if (idle) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        // On the main thread the main queue keeps turning, as a download's
        // work may go through it (a cookie refresh's reply).
        if (dispatch::Queue::main()->isCurrent())
            dispatch::PlainLoop::runUntil([] { return false; }, std::chrono::milliseconds(5));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ZPAttachmentFilesystemCache::forgetDownloads() {
    PELLAM_CHECK_ON_QUEUE(affinity_, "the attachment cache's downloads");
    // Raised before the waiters are answered, so blocks still queued from earlier asks find
    // another generation and answer with nothing. running_ and onTheWire_ are left alone: those
    // downloads really are still running, and downloadEnded counts each down as it ends.
    ++generation_;
    auto forgotten = std::move(downloads_);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    downloads_.clear();
    waitingToStart_.clear();
    failedAfterAsk_.clear();
    for (const auto& [url, d] : forgotten)
        for (const auto& callback : d.callbacks) callback(std::nullopt);
}

bool ZPAttachmentFilesystemCache::stillAsked(std::uint64_t askedIn,
                                             const ZPAttachmentDataCallback& callback) const {
    PELLAM_CHECK_ON_QUEUE(affinity_, "the attachment cache's asks");
    if (askedIn == generation_.load()) return true;
    if (callback) callback(std::nullopt);
    return false;
}

bool ZPAttachmentFilesystemCache::failedSince(const std::string& url, std::uint64_t ask) const {
    const auto failed = failedAfterAsk_.find(url);
    // An address with no recorded failure gives false; a later successful download removes the
    // record.
    return failed != failedAfterAsk_.end() && ask <= failed->second;
}

}  // namespace pellam::mailprocessing
