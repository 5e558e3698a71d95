/*
 * Stores, reads and removes one file per compose id under the caches folder. Each operation goes
 * through locallyCachedFilePath, which first ensures the folder and then joins the id to it, so
 * even a lookup or a delete can create the folder. An id that is refused comes back as the error
 * of that Result, and the callers turn it into their own kind of failure: an error, nothing or
 * false. No state is kept between calls.
 */
#include "Common/AttachmentLocalCache.h"

#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace pellam {

namespace fs = std::filesystem;

fs::path AttachmentLocalCache::attachmentCacheDirectoryPath() {
    const fs::path folder = AppHome::caches() / kAttachmentsFolderName;
    // A failure is only logged and the path is returned all the same, so callers learn of it when
    // their own file access fails.
    if (!ensureOwnerOnlyFolder(folder))
        LOG_ERROR("Cannot create the attachment cache folder {}", folder.string());
    return folder;
}

Result<fs::path> AttachmentLocalCache::locallyCachedFilePath(const std::string& composeId) {
    return childPath(attachmentCacheDirectoryPath(), composeId);
}

Result<void> AttachmentLocalCache::cacheDataLocally(const std::string& composeId,
                                                    std::span<const std::uint8_t> data) {
    auto path = locallyCachedFilePath(composeId);
    Result<void> written =
        path ? writeFileAtomically(*path, data, kOwnerReadWrite) : Result<void>(path.error());
    if (!written)
        LOG_ERROR("Error writing attachment with composeID: {}\n{}", composeId, written.error().description);
    return written;
}

std::optional<Bytes> AttachmentLocalCache::dataCachedLocally(const std::string& composeId) {
    auto path = locallyCachedFilePath(composeId);
    Result<Bytes> data = path ? readFile(*path) : Result<Bytes>(path.error());
    if (!data) {
        LOG_ERROR("Error retrieving locally cached attachment data for ComposeID: {}\nwith Error: {}",
                  composeId, data.error().description);
        return std::nullopt;
    }
    return std::move(data).value();
}

bool AttachmentLocalCache::deleteLocallyCachedFile(const std::string& composeId) {
    auto path = locallyCachedFilePath(composeId);
    if (!path) {
        LOG_INFO("Unable to delete attachment with composeID: {}: {}", composeId, path.error().description);
        return false;
    }
    std::error_code ec;
    // The status is that of the entry itself, not of a link's target, so a dangling link is still
    // found and removed. A file that is already gone counts as deleted.
    if (!fs::exists(fs::symlink_status(*path, ec))) return true;
    fs::remove(*path, ec);
    if (ec) {
        LOG_INFO("Unable to delete attachment with composeID: {}: {}", composeId, ec.message());
        return false;
    }
    return true;
}

bool AttachmentLocalCache::localCacheExists(const std::optional<std::string>& composeId) {
    if (!composeId || composeId->empty()) return false;
    auto path = locallyCachedFilePath(*composeId);
    std::error_code ec;
    // With the error code overload a failed lookup answers false instead of throwing.
    return path && fs::exists(*path, ec);
}

std::optional<fs::path> AttachmentLocalCache::fileURLOfLocalCache(
    const std::optional<std::string>& composeId) {
    if (!localCacheExists(composeId)) return std::nullopt;
    return *locallyCachedFilePath(*composeId);
}

}  // namespace pellam
