// One attachment of one message, received or composed. Its data may be kept
// locally in a file named by its compose id.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "DataModel/RecordAccessors.h"

namespace pellam {

class ZPMessage;

class ZPAttachment : public store::ManagedObject {
  public:
    ZP_STRING(name, setName, "name")
    ZP_STRING(mimeType, setMimeType, "mimeType")
    ZP_INTEGER(size, setSize, "size")
    ZP_STRING(partId, setPartId, "partId")
    ZP_STRING(downloadUri, setDownloadUri, "downloadUri")
    ZP_STRING(thumbnailUrl, setThumbnailUrl, "thumbnailUrl")
    ZP_STRING(composeId, setComposeId, "composeId")
    ZP_STRING(uploadId, setUploadId, "uploadId")
    ZP_STRING(data, setData, "data")
    ZP_DATA(thumbnailBlob, setThumbnailBlob, "thumbnailBlob")
    ZP_BOOL(dirty, setDirty, "dirty")
    ZP_BOOL(isInline, setIsInline, "isInline")
    ZP_BOOL(active, setActive, "active")
    ZP_BOOL(done, setDone, "done")
    ZP_INTEGER(pctComplete, setPctComplete, "pctComplete")
    ZP_INTEGER(parent, setParent, "parent")

    ZP_TO_ONE(ZPMessage, message, setMessage, "message")

    static std::shared_ptr<ZPAttachment> zp_insertNewAttachmentInManagedObjectContext(
        const std::shared_ptr<store::Context>& context);

    // ---- the local copy of the data, in the file named by composeId ------
    static std::filesystem::path attachmentCacheDirectoryPath();
    // Nothing when the compose id is missing or not a plain file name.
    std::optional<std::filesystem::path> locallyCachedFilePath() const;
    Result<void> cacheDataLocally(std::span<const std::uint8_t> bytes) const;
    std::optional<Bytes> dataCachedLocally() const;
    bool deleteLocallyCachedFile() const;
    bool localCacheExists() const;
    std::optional<std::filesystem::path> fileURLOfLocalCache() const;
};

}  // namespace pellam
