#include "MailProcessing/AttachmentDownload.h"

#include "MailProcessing/ZPNetworkActivityIndicatorStatusBarSpawner.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"

namespace pellam::mailprocessing {

std::optional<ZPDownloadedAttachment> downloadAttachmentData(const std::string& url) {
    net::HttpRequest request;
    request.url = url;
    auto& indicator = ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance();
    indicator.networkActivityDidBegin();
    auto reply = net::HttpClient::shared().send(request);
    indicator.networkActivityDidEnd();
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
