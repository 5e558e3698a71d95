// One download of attachment data, as the attachment cache and the fetcher
// make it: a plain GET with the cookie jar's cookies, counted by the network
// activity indicator. Only a 2xx reply with a body counts: an error page is
// never taken for the attachment. A 401 refreshes the session's cookies
// (merged with the web-service calls' refreshes) and asks once more.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Types.h"

namespace pellam::mailprocessing {

struct ZPDownloadedAttachment {
    Bytes data;
    std::string mimeType;  // the reply's, lower case; empty when it named none
};

// Nothing (and a logged reason) when the download failed.
std::optional<ZPDownloadedAttachment> downloadAttachmentData(const std::string& url);

}  // namespace pellam::mailprocessing
