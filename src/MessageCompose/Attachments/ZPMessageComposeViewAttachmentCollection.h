// What compose attaches, keyed by each attachment's local transient id: the
// savers take attachmentData() as it is. Large pictures can be scaled down
// before sending; that work runs off the main thread on a copy of the
// entries, which is swapped in on the main queue, so the main thread keeps
// reading (and the screen keeps showing) the entries it has meanwhile.
//
// Main thread only, except the static resize functions, which touch nothing
// shared.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "DataModel/ZPAttachmentInCompose.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::messagecompose {

// An entry this long or longer is worth resizing (1 MiB).
inline constexpr std::size_t kZPComposeAttachmentResizeThreshold = 1048576;

class ZPMessageComposeViewAttachmentCollection
    : public std::enable_shared_from_this<ZPMessageComposeViewAttachmentCollection> {
  public:
    using Storage = std::map<std::string, ZPAttachmentInCompose>;

    void setValueForKey(ZPAttachmentInCompose value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    std::size_t count() const;
    const Storage& attachmentData() const;

    // True as soon as one entry's data is kZPComposeAttachmentResizeThreshold
    // bytes or longer.
    bool shouldResizeAttachments() const;
    // The sum of the entries' data lengths.
    std::int64_t totalFileSize() const;

    // Scales every large picture by `ratio` on `queue`, working on a copy;
    // the result replaces the entries on the main queue, and `done` runs
    // there after it. The collection must be held by a std::shared_ptr; one
    // that is gone by then is left alone and `done` does not run. An entry
    // set or removed while the resize runs keeps that change.
    void resizeAttachmentsUsingRatio(double ratio, const dispatch::QueuePtr& queue,
                                     std::function<void()> done);
    bool isResizing() const;

    // The work of the resize, on any thread: each large entry whose data
    // decodes as a picture, scaled by `ratio`, as PNG when its name ends
    // in ".png" and otherwise as JPEG of quality 1.0 under a ".jpg" name;
    // every other entry as it was.
    static Storage resizedAttachments(Storage entries, double ratio);
    static ZPAttachmentInCompose resizedAttachment(const ZPAttachmentInCompose& entry, double ratio);
    // True when the lower-cased name ends in ".png".
    static bool isPNGFilename(const std::string& filename);
    // The name a JPEG of this picture goes under: a ".jpg" or ".jpeg" name
    // as it is, any other with its extension (if any) replaced by ".jpg".
    static std::string jpegFilename(const std::string& filename);

  private:
    void swapInResized(Storage resized);

    // Main thread only.
    Storage storage_;
    bool resizing_ = false;
    // Keys set or removed while a resize runs: their live value wins over
    // the resized copy.
    std::set<std::string> writtenDuringResize_;
};

}  // namespace pellam::messagecompose
