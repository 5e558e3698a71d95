// One download of attachment data, as the attachment cache and the fetcher
// make it: a plain GET with the cookie jar's cookies, counted by the network
// activity indicator, paced as a file's transfer (it may take as long as its
// size needs, as long as it keeps moving) and capped at what the file can be. Only a 2xx reply with a body
// counts: an error page is never taken for the attachment. A 401 refreshes the session's cookies (merged with
// the web-service calls' refreshes) and asks once more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Types.h"

namespace pellam::mailprocessing {

struct ZPDownloadedAttachment {
    Bytes data;
    std::string mimeType;  // the reply's, lower case; empty when it named none
};

// The most a file's download may bring: what its message announced and a
// margin (a service may count a file a little differently from the bytes it
// sends), or, where nothing was announced, the most a mail's file can be.
// A thumbnail is a picture the service made, of a bounded size.
inline constexpr std::size_t kZPMaxUnannouncedAttachmentBytes = 64u << 20;
inline constexpr std::size_t kZPMaxThumbnailBytes = 16u << 20;
std::size_t attachmentDownloadCap(std::optional<std::int64_t> announcedSize);

// Nothing (and a logged reason) when the download failed, or brought more
// than `maxBytes` (it is cut off there, not held whole).
std::optional<ZPDownloadedAttachment> downloadAttachmentData(const std::string& url, std::size_t maxBytes);

}  // namespace pellam::mailprocessing
