// The local copy of an attachment's data: one file per attachment in the
// "Attachments" folder of the caches, named by the attachment's compose id
// (which the attachment fetcher and the savers set).
//
// A compose id is a file name and nothing more: one that could reach outside
// the folder (containing "/", or "." or "..") is refused and nothing is read,
// written or removed for it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Types.h"

namespace pellam {

class AttachmentLocalCache {
  public:
    static constexpr const char* kAttachmentsFolderName = "Attachments";

    // The caches folder's "Attachments" folder, created (owner-only) when
    // missing.
    static std::filesystem::path attachmentCacheDirectoryPath();

    // The file of the compose id, or an error for an id that is not a plain
    // file name.
    static Result<std::filesystem::path> locallyCachedFilePath(const std::string& composeId);

    // Replaces the file as a whole (written aside, then renamed into place),
    // readable by the owner only. A failure is logged and returned; an earlier
    // copy stays as it was.
    static Result<void> cacheDataLocally(const std::string& composeId, std::span<const std::uint8_t> data);

    // The file's data; nothing (and a logged error) when it cannot be read.
    static std::optional<Bytes> dataCachedLocally(const std::string& composeId);

    // Removes the file when there is one. Returns false only when removing it
    // failed (logged).
    static bool deleteLocallyCachedFile(const std::string& composeId);

    // False for a missing or empty compose id, and for one that is refused.
    static bool localCacheExists(const std::optional<std::string>& composeId);

    // The file when localCacheExists.
    static std::optional<std::filesystem::path> fileURLOfLocalCache(
        const std::optional<std::string>& composeId);
};

}  // namespace pellam
