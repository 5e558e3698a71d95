// Reading and writing whole files. Writes that replace user data go through
// a temporary file in the same folder that is renamed over the target, so a
// crash or a full disk leaves either the old file or the new one, never a
// half-written mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "platform/foundation/Types.h"

namespace pellam {

inline constexpr const char* kFilesErrorDomain = "pellam.files";

inline constexpr std::filesystem::perms kOwnerReadWrite =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// A file being written in place of `target`. Nothing is visible at `target`
// until commit() returns successfully; dropping the writer uncommitted
// removes the temporary file and leaves `target` untouched.
class AtomicFileWriter {
  public:
    static Result<AtomicFileWriter> create(const std::filesystem::path& target,
                                           std::filesystem::perms perms = kOwnerReadWrite);
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    Result<void> write(std::span<const std::uint8_t> bytes);
    // Flushes the data to disk, so that what is left for commit() is the
    // rename: a caller may look at the target once more just before it.
    Result<void> sync();
    // Flushes the data to disk (unless sync() did) and renames the temporary
    // file over the target.
    Result<void> commit();

    const std::filesystem::path& temporaryPath() const { return temporary_; }

  private:
    AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, int fd);
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool synced_ = false;
};

Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                 std::filesystem::perms perms = kOwnerReadWrite);
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                 std::filesystem::perms perms = kOwnerReadWrite);

Result<Bytes> readFile(const std::filesystem::path& path);

// A disk that fails on purpose, for tests of what a full or broken disk does
// to the callers of the atomic writer. The hook is asked before each step of
// every atomic write, with the file being replaced; an errno value (ENOSPC
// for a full disk) fails that step as the system call would have, 0 lets it
// run. Process-wide; an empty hook removes it.
enum class FileStep { Write, Sync, Rename };
using FileFaultHook = std::function<int(FileStep step, const std::filesystem::path& target)>;
void setFileFaultHook(FileFaultHook hook);

// `folder / name` when `name` names an entry directly inside `folder`.
// Names that are empty, contain "/" or a NUL byte, or are "." or ".." are
// refused, so that a name from outside can never reach another folder.
Result<std::filesystem::path> childPath(const std::filesystem::path& folder, std::string_view name);

}  // namespace pellam
