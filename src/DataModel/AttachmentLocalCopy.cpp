// An attachment's local copy lives in the attachment cache under the
// attachment's compose id.
#include "Common/AttachmentLocalCache.h"
#include "DataModel/ZPAttachment.h"
#include "platform/foundation/Log.h"

namespace pellam {

std::filesystem::path ZPAttachment::attachmentCacheDirectoryPath() {
    return AttachmentLocalCache::attachmentCacheDirectoryPath();
}

std::optional<std::filesystem::path> ZPAttachment::locallyCachedFilePath() const {
    auto id = composeId();
    if (!id) return std::nullopt;
    auto path = AttachmentLocalCache::locallyCachedFilePath(*id);
    // The cache's failure becomes none here, so the caller learns no reason.
    if (!path) return std::nullopt;
    return *path;
}

// Without a compose id there is no name to store under, so the call fails with an error result and
// writes nothing.
Result<void> ZPAttachment::cacheDataLocally(std::span<const std::uint8_t> bytes) const {
    auto id = composeId();
    if (!id) {
        LOG_ERROR("Error writing attachment with composeID: (null)\nthe attachment has no compose id");
        return Error{"pellam.attachments", 1, "the attachment has no compose id"};
    }
    return AttachmentLocalCache::cacheDataLocally(*id, bytes);
}

std::optional<Bytes> ZPAttachment::dataCachedLocally() const {
    auto id = composeId();
    // A missing id is logged here, unlike in locallyCachedFilePath(), which answers none silently.
    if (!id) {
        LOG_ERROR(
            "Error retrieving locally cached attachment data for ComposeID: (null)\nwith Error: "
            "the attachment has no compose id");
        return std::nullopt;
    }
    return AttachmentLocalCache::dataCachedLocally(*id);
}

// True without a compose id, because nothing can have been cached under it; otherwise the cache's
// own answer.
bool ZPAttachment::deleteLocallyCachedFile() const {
    auto id = composeId();
    return !id || AttachmentLocalCache::deleteLocallyCachedFile(*id);
}

bool ZPAttachment::localCacheExists() const {
    // The id is passed on even when there is none, so the cache decides that case, here and in
    // fileURLOfLocalCache().
    return AttachmentLocalCache::localCacheExists(composeId());
}

std::optional<std::filesystem::path> ZPAttachment::fileURLOfLocalCache() const {
    return AttachmentLocalCache::fileURLOfLocalCache(composeId());
}

}  // namespace pellam
