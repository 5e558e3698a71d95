#include "MailProcessing/ZPAttachmentUploader.h"

#include "NERIT/ZPNeritApiCallFilter.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/net/Multipart.h"

namespace pellam::mailprocessing {

void ZPAttachmentUploader::uploadAttachmentData(Bytes data, const std::string& attachmentServer,
                                                const std::string& filename, Callback callback) {
    auto self = std::static_pointer_cast<ZPAttachmentUploader>(shared_from_this());
    dispatch::Queue::global()->async(
        [self, data = std::move(data), attachmentServer, filename, callback = std::move(callback)] {
            auto reply = self->upload(data, attachmentServer, filename);
            if (!reply) {
                LOG_ERROR("Error occurred when uploading attachment: {}", reply.error().description);
                invokeCallback(callback, false, reply.error().description);
                return;
            }
            invokeCallback(callback, true, std::move(reply).value());
        });
}

net::HttpRequest ZPAttachmentUploader::uploadRequest(const Bytes& data, const std::string& attachmentServer,
                                                     const std::string& filename, const std::string& q,
                                                     const std::string& t) const {
    net::MultipartPart part;
    part.name = "file";
    part.fileName = filename;
    part.contentType = fileExtentionMimeTypeMap_.mimeTypeFromFilename(filename, std::nullopt);
    part.data = data;
    auto body = net::makeMultipartBody({part});

    net::HttpRequest request;
    request.method = "POST";
    request.url = attachmentServer + "/zp/upload";
    request.setHeader("Content-Type", body.contentType);
    request.setHeader("Cookie", "Q=" + q + ";T=" + t);
    request.body = std::move(body.bytes);
    // The cookies are the session's, set above; the shared jar adds none.
    request.useCookieStore = false;
    // A file's upload, answered by a short receipt.
    request.pace = net::HttpPace::transfer;
    request.maxResponseBytes = kZPAttachmentUploadMaxReplyBytes;
    return request;
}

Result<std::optional<std::string>> ZPAttachmentUploader::upload(const Bytes& data,
                                                                const std::string& attachmentServer,
                                                                const std::string& filename) const {
    auto& filter = nerit::ZPNeritApiCallFilter::sharedInstance();
    // Read before the cookies, so that it is never newer than those sent.
    const std::uint64_t generation = filter.cookieGeneration();
    auto q = qCookie();
    auto t = tCookie();
    if (!q || !t) return Error{kZPAttachmentUploaderErrorDomain, 1, nerit::kZPNeritMissingCookiesError};
    PELLAM_TRY_ASSIGN(
        auto reply, net::HttpClient::shared().send(uploadRequest(data, attachmentServer, filename, *q, *t)));
    // Session cookies the service no longer takes are refreshed as a
    // web-service call's are, and the file goes once more with the new ones;
    // otherwise every pass would fail alike until some call of the mail
    // service refreshed them. Preloaded cookies have no session to refresh.
    if (reply.status == 401 && !hasPreloadedCookies() &&
        filter.instructionAfterRejectedFileRequest(generation) == nerit::ZPNeritApiCallFilter::kSendAgain) {
        q = qCookie();
        t = tCookie();
        if (!q || !t) return Error{kZPAttachmentUploaderErrorDomain, 1, nerit::kZPNeritMissingCookiesError};
        PELLAM_TRY_ASSIGN(
            reply, net::HttpClient::shared().send(uploadRequest(data, attachmentServer, filename, *q, *t)));
    }
    std::string text = reply.bodyText();
    if (!isValidUtf8(text)) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

void ZPAttachmentUploader::invokeCallback(const Callback& callback, bool success,
                                          std::optional<std::string> response) {
    if (!callback) return;
    dispatch::Queue::global()->async(
        [callback, success, response = std::move(response)] { callback(success, response); });
}

}  // namespace pellam::mailprocessing
