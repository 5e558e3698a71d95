/*
 * Keeps the compose attachments in one map on the main thread and shrinks the large pictures among
 * them in the background. A resize copies the map, scales the copy on the caller's queue, then
 * hops to the main queue to swap it in. Meanwhile the setters go on changing the live map and note
 * each key they touch, and the swap replays those keys over the result. The scaling itself sits in
 * static functions that see only their arguments, so it can run off the main thread.
 */
#include "MessageCompose/Attachments/ZPMessageComposeViewAttachmentCollection.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/SafeImage.h"

namespace pellam::messagecompose {

namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes outside ASCII, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test has to come first: for a text shorter than `end` the subtraction would wrap
    // around.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void ZPMessageComposeViewAttachmentCollection::setValueForKey(ZPAttachmentInCompose value,
                                                              const std::string& key) {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    storage_.insert_or_assign(key, std::move(value));
    // The key alone is enough, since swapInResized reads the live value at the end; several writes
    // of one key need one note.
    if (resizing_) writtenDuringResize_.insert(key);
}

void ZPMessageComposeViewAttachmentCollection::removeObjectForKey(const std::string& key) {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    storage_.erase(key);
    // A removal is noted as well: the background's copy still holds the entry, and the swap would
    // otherwise bring it back.
    if (resizing_) writtenDuringResize_.insert(key);
}

std::size_t ZPMessageComposeViewAttachmentCollection::count() const {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    return storage_.size();
}

const ZPMessageComposeViewAttachmentCollection::Storage&
ZPMessageComposeViewAttachmentCollection::attachmentData() const {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    return storage_;
}

bool ZPMessageComposeViewAttachmentCollection::shouldResizeAttachments() const {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    // An entry without data has length 0 and so does not count; an empty collection gives false.
    return std::any_of(storage_.begin(), storage_.end(), [](const auto& entry) {
        return entry.second.data().size() >= kZPComposeAttachmentResizeThreshold;
    });
}

std::int64_t ZPMessageComposeViewAttachmentCollection::totalFileSize() const {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    std::int64_t total = 0;
    for (const auto& [key, entry] : storage_) total += static_cast<std::int64_t>(entry.data().size());
    return total;
}

bool ZPMessageComposeViewAttachmentCollection::isResizing() const {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    return resizing_;
}

void ZPMessageComposeViewAttachmentCollection::resizeAttachmentsUsingRatio(double ratio,
                                                                           const dispatch::QueuePtr& queue,
                                                                           std::function<void()> done) {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    resizing_ = true;
    writtenDuringResize_.clear();
    // The copy is the background's own: the main thread goes on with
    // storage_, and nothing is shared between the two until the swap.
    queue->async([weak = weak_from_this(), copy = storage_, ratio, done = std::move(done)]() mutable {
        Storage resized = resizedAttachments(std::move(copy), ratio);
        dispatch::Queue::main()->async(
            [weak, resized = std::move(resized), done = std::move(done)]() mutable {
                // The strong pointer lasts to the end of this block, so the collection outlives
                // both the swap and `done` even if its other owners let go meanwhile.
                const auto collection = weak.lock();
                if (!collection) return;
                collection->swapInResized(std::move(resized));
                if (done) done();
            });
    });
}

void ZPMessageComposeViewAttachmentCollection::swapInResized(Storage resized) {
    PELLAM_UI_CHECK_MAIN("the compose attachment collection");
    // With a and b at the start, b removed and c set during the resize, the result arrives as
    // scaled a and old b; b is erased, c is copied in from storage_, and a and c remain. This must
    // run before storage_ is overwritten, as the live values are read from it.
    for (const std::string& key : writtenDuringResize_) {
        const auto live = storage_.find(key);
        if (live == storage_.end()) {
            resized.erase(key);
        } else {
            resized.insert_or_assign(key, live->second);
        }
    }
    storage_ = std::move(resized);
    writtenDuringResize_.clear();
    resizing_ = false;
}

ZPMessageComposeViewAttachmentCollection::Storage
ZPMessageComposeViewAttachmentCollection::resizedAttachments(Storage entries, double ratio) {
    for (auto& [key, entry] : entries) entry = resizedAttachment(entry, ratio);
    return entries;
}

ZPAttachmentInCompose ZPMessageComposeViewAttachmentCollection::resizedAttachment(
    const ZPAttachmentInCompose& entry, double ratio) {
    // Entries carried without data leave here whole, which keeps their source compose id: the
    // entry built at the end is given only a name, a part id and data. At 1048575 bytes a picture
    // stays as it is, at 1048576 it is scaled.
    if (entry.data().size() < kZPComposeAttachmentResizeThreshold) return entry;
    const ui::ImagePtr picture = ui::zp_safeImageWithData(entry.data());
    const ui::ImagePtr scaled = ui::zorvel_imageResizedWithRatio(picture, ratio);
    if (!scaled) {
        LOG_WARN("Attachment {} left as it is: {}", entry.filename(),
                 picture ? "it cannot be scaled by that ratio" : "it is no picture");
        return entry;
    }
    // The engine tells the type from the name, so the bytes must be what the
    // name says: a PNG stays PNG (and keeps its transparency), anything else
    // becomes a JPEG named so.
    const bool png = isPNGFilename(entry.filename());
    Bytes data = png ? ui::pngRepresentation(*scaled) : ui::jpegRepresentation(*scaled, 1.0);
    // Keeping the old entry here means a failed encoding cannot replace a good picture with empty
    // data.
    if (data.empty()) {
        LOG_WARN("Attachment {} left as it is: it could not be encoded again", entry.filename());
        return entry;
    }
    return ZPAttachmentInCompose::attachmentWithFilename(
        png ? entry.filename() : jpegFilename(entry.filename()), entry.partID(), std::move(data));
}

bool ZPMessageComposeViewAttachmentCollection::isPNGFilename(const std::string& filename) {
    return endsWith(lowered(filename), ".png");
}

std::string ZPMessageComposeViewAttachmentCollection::jpegFilename(const std::string& filename) {
    const std::string lower = lowered(filename);
    if (endsWith(lower, ".jpg") || endsWith(lower, ".jpeg")) return filename;
    const auto dot = filename.find_last_of('.');
    const auto slash = filename.find_last_of("/\\");
    // The dot must have at least one character before it in the last path component. "a/pic.heic"
    // has its slash at 1 and dot at 5, giving "a/pic.jpg"; in "a.b/pic" the dot belongs to the
    // folder, and in ".pic" it starts the name, so both just gain ".jpg" at the end.
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? filename.substr(0, dot) : filename) + ".jpg";
}

}  // namespace pellam::messagecompose
