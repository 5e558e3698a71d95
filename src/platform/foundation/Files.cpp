/*
 * Reads whole files and replaces files by writing a temporary one and renaming it over the target.
 * An AtomicFileWriter goes through create, write, sync and commit; commit runs sync itself if the
 * caller hasn't. Its progress lives in two members: fd_ is -1 once the file is closed, and
 * temporary_ is empty once there is nothing left to remove. The destructor cleans up whatever
 * these two still name. Failures come back as an Error carrying an errno value, and a process-wide
 * hook can inject such failures before the write, sync and rename steps.
 */
#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dispatch/Mutex.h"

namespace pellam {
namespace {

// The default argument reads errno at the call, so a failure must be reported before another
// system call can change it. Injected faults pass their own code.
Error systemError(const std::string& what, const std::filesystem::path& path, int code = errno) {
    return Error{kFilesErrorDomain, code, what + " " + path.string() + ": " + std::strerror(code)};
}

struct FaultHookSlot {
    Mutex mutex;
    FileFaultHook hook GUARDED_BY(mutex);
    // Read without the lock on every step: no hook is the normal case.
    std::atomic<bool> installed{false};
};

FaultHookSlot& faultHookSlot() {
    static FaultHookSlot slot;
    return slot;
}

// The errno a test wants this step to fail with; 0 to go ahead.
int injectedFault(FileStep step, const std::filesystem::path& target) {
    auto& slot = faultHookSlot();
    if (!slot.installed.load(std::memory_order_acquire)) return 0;
    // The hook is copied under the lock and called after it is released, so a hook may itself call
    // setFileFaultHook, and replacing it doesn't destroy a running one.
    FileFaultHook hook;
    {
        MutexLock lock(slot.mutex);
        hook = slot.hook;
    }
    // The hook may have been removed between the flag check and the lock, so the copy can be
    // empty.
    return hook ? hook(step, target) : 0;
}

// Makes the rename itself durable; a failure here does not undo the write.
void syncFolder(const std::filesystem::path& folder) {
    // A target given as a bare file name has an empty parent path, which means the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      synced_(other.synced_) {
    // Without these resets the destructor of the moved-from writer would close the descriptor and
    // delete the temporary file under the new owner. A moved-from path has no specified value, so
    // it is cleared explicitly.
    other.fd_ = -1;
    other.temporary_.clear();
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

// Can run in any state and more than once, because each member is reset after use. After a commit
// temporary_ is empty and nothing is deleted.
void AtomicFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

Result<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& target,
                                                  std::filesystem::perms perms) {
    if (target.filename().empty())
        return Error{kFilesErrorDomain, EINVAL, "No file name in " + target.string()};
    // Same folder as the target, so that the rename never crosses file systems.
    std::string hidden(".");
    hidden += target.filename().native();
    hidden += ".tmp-XXXXXX";
    const auto pattern = target.parent_path() / hidden;
    // mkostemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy. For
    // "a/notes.json" the pattern is "a/.notes.json.tmp-XXXXXX".
    std::vector<char> name(pattern.native().begin(), pattern.native().end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return systemError("Cannot create a temporary file for", target);
    // The writer owns the descriptor and the file from here on, so the error return below also
    // closes and removes them.
    AtomicFileWriter writer(target, std::filesystem::path(name.data()), fd);
    if (::fchmod(fd, static_cast<mode_t>(perms)) != 0)
        return systemError("Cannot set permissions on", target);
    return writer;
}

// Appends, and may be called repeatedly until sync() closes the file. After a failure part of the
// bytes may already be in the temporary file, so the writer must then be dropped, not committed.
Result<void> AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return Error{kFilesErrorDomain, EBADF, "Writer already finished for " + target_.string()};
    while (!bytes.empty()) {
        if (const int fault = injectedFault(FileStep::Write, target_))
            return systemError("Cannot write", temporary_, fault);
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemError("Cannot write", temporary_);
        // The system may take fewer bytes than offered: if 4 of 10 are written, the next turn
        // offers the other 6.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> AtomicFileWriter::sync() {
    // Comes before the descriptor check, because a successful sync leaves fd_ at -1 and a repeated
    // call must still succeed.
    if (synced_) return {};
    if (fd_ < 0) return Error{kFilesErrorDomain, EBADF, "Writer already finished for " + target_.string()};
    if (const int fault = injectedFault(FileStep::Sync, target_))
        return systemError("Cannot flush", temporary_, fault);
    if (::fsync(fd_) != 0) return systemError("Cannot flush", temporary_);
    const int fd = fd_;
    // Given up before closing, even if close() fails: a second close by discard() could hit an
    // unrelated file that has since received the same number.
    fd_ = -1;
    if (::close(fd) != 0) return systemError("Cannot close", temporary_);
    synced_ = true;
    return {};
}

Result<void> AtomicFileWriter::commit() {
    if (auto synced = sync(); !synced) return synced;
    // A second commit gets past sync(), since synced_ stays true, and is stopped here.
    if (temporary_.empty())
        return Error{kFilesErrorDomain, EBADF, "Writer already finished for " + target_.string()};
    if (const int fault = injectedFault(FileStep::Rename, target_))
        return systemError("Cannot replace", target_, fault);
    // If the rename fails, temporary_ stays set, so commit() can be tried again or the destructor
    // removes the file.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return systemError("Cannot replace", target_);
    // Cleared because the temporary name no longer exists and discard() must not unlink it.
    temporary_.clear();
    syncFolder(target_.parent_path());
    return {};
}

Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                 std::filesystem::perms perms) {
    auto writer = AtomicFileWriter::create(path, perms);
    if (!writer) return writer.error();
    // Returning early destroys the writer, which removes the temporary file and leaves the target
    // as it was.
    if (auto written = writer->write(bytes); !written) return written;
    return writer->commit();
}

Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                 std::filesystem::perms perms) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return writeFileAtomically(path, std::span<const std::uint8_t>(data, text.size()), perms);
}

Result<Bytes> readFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemError("Cannot open", path);
    // Closes the descriptor on every return below. The error is built before this destructor runs,
    // so close() can't disturb the errno it reports.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return systemError("Cannot read", path);
    // Opening a folder read-only succeeds, so it has to be recognised here.
    if (S_ISDIR(info.st_mode)) return Error{kFilesErrorDomain, EISDIR, path.string() + " is a folder"};
    Bytes bytes;
    // The size is only a hint for the allocation; the loop reads until end of file, so a file that
    // grows meanwhile or reports size 0 is still read.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemError("Cannot read", path);
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

void setFileFaultHook(FileFaultHook hook) {
    auto& slot = faultHookSlot();
    MutexLock lock(slot.mutex);
    // Must precede the move, which may leave `hook` empty. The release store pairs with the
    // acquire load in injectedFault.
    slot.installed.store(static_cast<bool>(hook), std::memory_order_release);
    slot.hook = std::move(hook);
}

Result<std::filesystem::path> childPath(const std::filesystem::path& folder, std::string_view name) {
    // A "/" has to be refused because joining with an absolute path discards `folder`, and a NUL
    // because system calls would end the name there. Other names starting with a dot are allowed.
    const bool unsafe = name.empty() || name == "." || name == ".." ||
                        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos;
    if (unsafe)
        return Error{kFilesErrorDomain, EINVAL, "Not a plain file name: \"" + std::string(name) + "\""};
    return folder / std::filesystem::path(std::string(name));
}

}  // namespace pellam
