#include "MailProcessing/AttachmentDownload.h"

#include <algorithm>

#include "MailProcessing/ZPNetworkActivityIndicatorStatusBarSpawner.h"
#include "NERIT/ZPNeritApiCallFilter.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"

namespace pellam::mailprocessing {

namespace {

Result<net::HttpResponse> send(const net::HttpRequest& request) {
    auto& indicator = ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance();
    indicator.networkActivityDidBegin();
    auto reply = net::HttpClient::shared().send(request);
    indicator.networkActivityDidEnd();
    return reply;
}

}  // namespace

std::size_t attachmentDownloadCap(std::optional<std::int64_t> announcedSize) {
    if (!announcedSize || *announcedSize <= 0) return kZPMaxUnannouncedAttachmentBytes;
    // Past the unannounced maximum the announcement is not believed either.
    const auto announced = static_cast<std::size_t>(
        std::min<std::int64_t>(*announcedSize, static_cast<std::int64_t>(kZPMaxUnannouncedAttachmentBytes)));
    return announced + announced / 16 + 64 * 1024;
}

std::optional<ZPDownloadedAttachment> downloadAttachmentData(const std::string& url, std::size_t maxBytes) {
    net::HttpRequest request;
    request.url = url;
    request.pace = net::HttpPace::transfer;
    request.maxResponseBytes = maxBytes;
    auto& filter = nerit::ZPNeritApiCallFilter::sharedInstance();
    // Read before the jar's cookies go with the request.
    const std::uint64_t generation = filter.cookieGeneration();
    auto reply = send(request);
    // Cookies the service no longer takes are refreshed as a web-service
    // call's are, and the file is asked for once more: otherwise every try
    // would fail alike until some call of the mail service refreshed them.
    if (reply && reply->status == 401 &&
        filter.instructionAfterRejectedFileRequest(generation) == nerit::ZPNeritApiCallFilter::kSendAgain)
        reply = send(request);
    if (!reply) {
        LOG_ERROR("attachment download failed: {}", reply.error().description);
        return std::nullopt;
    }
    if (reply->status < 200 || reply->status > 299) {
        LOG_ERROR("attachment download failed: HTTP status {}", reply->status);
        return std::nullopt;
    }
    if (reply->body.empty()) {
        LOG_ERROR("attachment download failed: the reply has no body");
        return std::nullopt;
    }
    return ZPDownloadedAttachment{std::move(reply->body), reply->mimeType.value_or("")};
}

}  // namespace pellam::mailprocessing
