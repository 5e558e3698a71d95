#include "platform/device/VCardFolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

namespace pellam::device {

namespace {

constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Temporary files (ours are hidden, with a suffix) come and go around every
// atomic write; only cards and collections count.
bool concernsCards(const inotify_event& event) {
    if (event.len == 0) return true;  // the watched folder itself
    const std::string_view name(event.name);
    if (name.empty() || name.front() == '.') return false;
    if (event.mask & IN_ISDIR) return true;
    // As the address book reads them: ".vcf" in any case.
    if (name.size() <= 4) return false;
    const auto extension = name.substr(name.size() - 4);
    return extension.size() == 4 && extension[0] == '.' && (extension[1] | 0x20) == 'v' &&
           (extension[2] | 0x20) == 'c' && (extension[3] | 0x20) == 'f';
}

}  // namespace

VCardFolderWatcher::VCardFolderWatcher(std::filesystem::path folder, std::chrono::milliseconds quietPeriod,
                                       std::function<void()> onChange)
    : folder_(std::move(folder)), quietPeriod_(quietPeriod), onChange_(std::move(onChange)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0) {
        LOG_WARN("Cannot watch the address book folder for changes (errno {})", errno);
        return;
    }
    rewatch();
    thread_ = std::thread([this] { run(); });
}

VCardFolderWatcher::~VCardFolderWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of overflow.
        [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (stop_ >= 0) ::close(stop_);
    // Closing the inotify descriptor drops its watches, and the kernel first
    // waits for everything that may still be reading them: up to tens of
    // milliseconds on a busy machine, for nothing the caller needs.
    if (inotify_ >= 0)
        dispatch::Queue::global(dispatch::Priority::Background)->async([fd = inotify_] { ::close(fd); });
}

void VCardFolderWatcher::rewatch() {
    if (inotify_ < 0) return;
    MutexLock lock(mutex_);
    watchCollections();
}

void VCardFolderWatcher::expectOwnWrite(const std::filesystem::path& file) {
    if (!thread_.joinable()) return;  // nothing would take the mark off
    MutexLock lock(mutex_);
    ++ownWrites_[file];
}

void VCardFolderWatcher::forgetOwnWrite(const std::filesystem::path& file) {
    MutexLock lock(mutex_);
    if (const auto own = ownWrites_.find(file); own != ownWrites_.end() && --own->second == 0)
        ownWrites_.erase(own);
}

void VCardFolderWatcher::watchCollections() {
    if (!watchFolder(folder_)) {
        // Not there yet (a first sync makes it): watch for it to appear.
        if (parentWatch_ < 0)
            parentWatch_ = ::inotify_add_watch(inotify_, folder_.parent_path().c_str(),
                                               IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        // It may have come between the two looks.
        if (!watchFolder(folder_)) return;
    }
    if (parentWatch_ >= 0) {
        ::inotify_rm_watch(inotify_, parentWatch_);
        parentWatch_ = -1;
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code typeError;
        if (!name.empty() && name.front() != '.' && it->is_directory(typeError)) watchFolder(it->path());
    }
}

bool VCardFolderWatcher::watchFolder(const std::filesystem::path& folder) {
    // Adding a watch twice answers the same descriptor.
    const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kWatchedEvents);
    if (wd < 0) return false;
    watches_[wd] = folder;
    return true;
}

bool VCardFolderWatcher::handleEvents(const char* buffer, long length) {
    bool relevant = false;
    MutexLock lock(mutex_);
    for (long offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<long>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
            relevant = true;
            continue;
        }
        if (event->wd == parentWatch_ && parentWatch_ >= 0) {
            // Only the folder itself appearing matters up there.
            if (event->len > 0 && (event->mask & IN_ISDIR) && folder_.filename() == event->name) {
                relevant = true;
                watchCollections();
            }
            continue;
        }
        if (event->mask & IN_IGNORED) {
            const auto gone = watches_.find(event->wd);
            const bool wasTop = gone != watches_.end() && gone->second == folder_;
            if (gone != watches_.end()) watches_.erase(gone);
            // The folder was removed or moved away: wait for it again.
            if (wasTop) watchCollections();
            continue;
        }
        if (!concernsCards(*event)) continue;
        const auto watched = watches_.find(event->wd);
        if (!(event->mask & IN_ISDIR) && (event->mask & IN_MOVED_TO) && event->len > 0 &&
            watched != watches_.end()) {
            if (const auto own = ownWrites_.find(watched->second / event->name); own != ownWrites_.end()) {
                if (--own->second == 0) ownWrites_.erase(own);
                continue;
            }
        }
        relevant = true;
        // A new collection in the top folder: its cards count too.
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            watched != watches_.end() && watched->second == folder_)
            watchFolder(folder_ / event->name);
    }
    return relevant;
}

void VCardFolderWatcher::run() {
    using Clock = std::chrono::steady_clock;
    bool pending = false;
    Clock::time_point due{};
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            LOG_WARN("The address book folder watcher stopped (errno {})", errno);
            return;
        }
        if (fds[0].revents & POLLIN) return;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            bool relevant = false;
            for (;;) {
                const auto length = ::read(inotify_, buffer, sizeof buffer);
                if (length <= 0) break;
                relevant = handleEvents(buffer, length) || relevant;
            }
            // Quiet for a while after the last change, then one notice.
            if (relevant) {
                pending = true;
                due = Clock::now() + quietPeriod_;
            }
        }
        if (pending && Clock::now() >= due) {
            pending = false;
            onChange_();
        }
    }
}

}  // namespace pellam::device
