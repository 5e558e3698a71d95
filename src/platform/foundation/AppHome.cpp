/*
 * Works out the application's root folder and hands out folders inside it, creating whatever is
 * missing on the way. Each request goes through root(), which prefers the override kept under a
 * mutex and otherwise reads the environment afresh. Failure to create a folder is only logged, so
 * callers still get a path and meet the error when they use it.
 */
#include "platform/foundation/AppHome.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Log.h"

namespace pellam {
namespace {

Mutex rootMutex;
std::filesystem::path rootOverride GUARDED_BY(rootMutex);

// $HOME, else the home folder of the account the process runs as.
std::filesystem::path userHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // The entry's strings live in the buffer, so the path must copy pw_dir before this function
    // returns.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::filesystem::current_path();
}

std::filesystem::path fromEnvironment() {
    if (const char* home = std::getenv("PELLAM_HOME"); home && *home) return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "pellam";
    return userHome() / ".local" / "share" / "pellam";
}

std::filesystem::path ensured(std::filesystem::path folder) {
    if (!ensureOwnerOnlyFolder(folder)) LOG_ERROR("Could not create folder {}", folder.string());
    return folder;
}

}  // namespace

bool ensureOwnerOnlyFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    const auto parent = folder.parent_path();
    // Parents come first, since mkdir makes one level only: for /a/b/c with just /a present, b is
    // made, then c. The recursion ends at an existing folder, at an empty parent (a relative name)
    // or at the filesystem root, which is its own parent.
    if (!parent.empty() && parent != folder && !ensureOwnerOnlyFolder(parent)) return false;
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    // Another thread or process may have made it in the meantime.
    return errno == EEXIST && std::filesystem::is_directory(folder, ec);
}

std::filesystem::path AppHome::root() {
    std::filesystem::path chosen;
    {
        // Copies the override so that the lock is not held during disk work.
        MutexLock lock(rootMutex);
        chosen = rootOverride;
    }
    return ensured(chosen.empty() ? fromEnvironment() : chosen);
}

std::filesystem::path AppHome::folder(std::string_view name) {
    return ensured(root() / name);
}
std::filesystem::path AppHome::documents() {
    return folder("Documents");
}
std::filesystem::path AppHome::caches() {
    return folder("Caches");
}
std::filesystem::path AppHome::temporary() {
    return folder("tmp");
}
std::filesystem::path AppHome::logs() {
    return folder("Logs");
}

void AppHome::setRoot(std::filesystem::path root) {
    MutexLock lock(rootMutex);
    rootOverride = std::move(root);
}

}  // namespace pellam
