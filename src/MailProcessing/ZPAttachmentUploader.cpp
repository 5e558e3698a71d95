#include "MailProcessing/ZPAttachmentUploader.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/net/Multipart.h"

namespace pellam::mailprocessing {

void ZPAttachmentUploader::uploadAttachmentData(Bytes data, const std::string& attachmentServer,
                                                const std::string& filename, Callback callback) {
    auto self = std::static_pointer_cast<ZPAttachmentUploader>(shared_from_this());
    dispatch::Queue::global()->async(
        [self, data = std::move(data), attachmentServer, filename, callback = std::move(callback)] {
            self->upload(data, attachmentServer, filename, callback);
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
    return request;
}

void ZPAttachmentUploader::upload(const Bytes& data, const std::string& attachmentServer,
                                  const std::string& filename, const Callback& callback) const {
    const auto q = qCookie();
    const auto t = tCookie();
    if (!q || !t) {
        LOG_ERROR("Error occurred when uploading attachment: {}", nerit::kZPNeritMissingCookiesError);
        invokeCallback(callback, false, std::string(nerit::kZPNeritMissingCookiesError));
        return;
    }
    auto reply = net::HttpClient::shared().send(uploadRequest(data, attachmentServer, filename, *q, *t));
    if (!reply) {
        LOG_ERROR("Error occurred when uploading attachment: {}", reply.error().description);
        invokeCallback(callback, false, reply.error().description);
        return;
    }
    std::string text = reply->bodyText();
    invokeCallback(callback, true,
                   isValidUtf8(text) ? std::optional<std::string>(std::move(text)) : std::nullopt);
}

void ZPAttachmentUploader::invokeCallback(const Callback& callback, bool success,
                                          std::optional<std::string> response) {
    if (!callback) return;
    dispatch::Queue::global()->async(
        [callback, success, response = std::move(response)] { callback(success, response); });
}

}  // namespace pellam::mailprocessing
