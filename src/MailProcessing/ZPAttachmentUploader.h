// Posts the bytes of one attachment of an outgoing message to the mail web
// host's upload endpoint ("<base>/zp/upload") as one multipart part named
// "file", with the session's Q and T cookies, and hands the reply text back.
// The caller reads the upload id out of the reply. Session cookies answered
// HTTP 401 are refreshed and the file posted once more.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Common/ZPFileExtensionMimeTypeMap.h"
#include "NERIT/ZPNeritApiCall.h"
#include "platform/foundation/Types.h"
#include "platform/net/HttpClient.h"

namespace pellam::mailprocessing {

inline constexpr const char* kZPAttachmentUploaderErrorDomain = "attachmentUploader";
// The upload's reply is a short receipt naming the file's id.
inline constexpr std::size_t kZPAttachmentUploadMaxReplyBytes = 64 * 1024;

class ZPAttachmentUploader : public nerit::ZPNeritApiCallBase {
  public:
    // success: the request went and came back (whatever the HTTP status);
    // response: the reply body as text (nothing when it is not UTF-8), or on
    // failure the description of what went wrong.
    using Callback = std::function<void(bool success, const std::optional<std::string>& response)>;

    static std::shared_ptr<ZPAttachmentUploader> create() {
        return std::shared_ptr<ZPAttachmentUploader>(new ZPAttachmentUploader());
    }

    const ZPFileExtensionMimeTypeMap& fileExtentionMimeTypeMap() const { return fileExtentionMimeTypeMap_; }

    // Returns at once; the request runs on the default global queue and the
    // callback comes on that queue too.
    void uploadAttachmentData(Bytes data, const std::string& attachmentServer, const std::string& filename,
                              Callback callback);

    // The request for one upload (the multipart body has a fresh random
    // boundary that occurs nowhere in the data, and an escaped file name).
    net::HttpRequest uploadRequest(const Bytes& data, const std::string& attachmentServer,
                                   const std::string& filename, const std::string& q,
                                   const std::string& t) const;

    static void invokeCallback(const Callback& callback, bool success, std::optional<std::string> response);

  private:
    ZPAttachmentUploader() = default;
    // The reply text (nothing when it is not UTF-8); an error when the
    // request could not be made or went unanswered.
    Result<std::optional<std::string>> upload(const Bytes& data, const std::string& attachmentServer,
                                              const std::string& filename) const;

    ZPFileExtensionMimeTypeMap fileExtentionMimeTypeMap_;
};

}  // namespace pellam::mailprocessing
