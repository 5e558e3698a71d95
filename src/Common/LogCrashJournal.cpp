#include "Common/LogCrashJournal.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace pellam {

namespace {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// A line is kept as one byte of flags, four of length, then its bytes.
constexpr std::size_t kRecordHeaderBytes = 5;
constexpr unsigned char kToTerminal = 1;
constexpr std::string_view kCutMark = " [cut]\n";

std::atomic<LogCrashJournal*> journalForSignals{nullptr};

}  // namespace

LogCrashJournal::LogCrashJournal() : bytes_(new char[kCapacityBytes]) {}

LogCrashJournal& LogCrashJournal::shared() {
    static LogCrashJournal* journal = new LogCrashJournal();
    return *journal;
}

std::uint64_t LogCrashJournal::claim() {
    MutexLock lock(mutex_);
    tail_.store(head_.load());
    fileFd_.store(-1);
    return ++generation_;
}

LogCrashJournal::Append LogCrashJournal::append(std::uint64_t generation, std::string_view line,
                                                bool toTerminal, std::uint64_t& end) {
    std::string_view kept = line;
    bool cut = false;
    if (kept.size() > kMaximumLineBytes) {
        std::size_t size = kMaximumLineBytes - kCutMark.size();
        // Not inside a UTF-8 sequence.
        while (size > 0 && (static_cast<unsigned char>(kept[size]) & 0xC0) == 0x80) --size;
        kept = kept.substr(0, size);
        cut = true;
    }
    const std::size_t size = kept.size() + (cut ? kCutMark.size() : 0);
    MutexLock lock(mutex_);
    if (generation != generation_ || crashing_.load()) return Append::notOwner;
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head + kRecordHeaderBytes + size - tail_.load() > kCapacityBytes) return Append::full;
    std::array<char, kRecordHeaderBytes> header{};
    header[0] = static_cast<char>(toTerminal ? kToTerminal : 0);
    const auto length = static_cast<std::uint32_t>(size);
    for (std::size_t i = 0; i < sizeof length; ++i)
        header[1 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    copyIn(head, header.data(), header.size());
    copyIn(head + kRecordHeaderBytes, kept.data(), kept.size());
    if (cut) copyIn(head + kRecordHeaderBytes + kept.size(), kCutMark.data(), kCutMark.size());
    end = head + kRecordHeaderBytes + size;
    // Published only once its bytes are in place.
    head_.store(end, std::memory_order_release);
    return Append::kept;
}

void LogCrashJournal::release(std::uint64_t generation, std::uint64_t end) {
    MutexLock lock(mutex_);
    if (generation != generation_) return;
    if (end > tail_.load()) tail_.store(end, std::memory_order_release);
}

void LogCrashJournal::setFile(std::uint64_t generation, int fd) {
    MutexLock lock(mutex_);
    if (generation == generation_) fileFd_.store(fd);
}

void LogCrashJournal::copyIn(std::uint64_t at, const char* bytes, std::size_t size) {
    const std::size_t index = at % kCapacityBytes;
    const std::size_t first = std::min(size, kCapacityBytes - index);
    std::memcpy(bytes_.get() + index, bytes, first);
    std::memcpy(bytes_.get(), bytes + first, size - first);
}

void LogCrashJournal::writeRange(int fd, std::uint64_t at, std::size_t size) const {
    const std::size_t index = at % kCapacityBytes;
    const std::size_t first = std::min(size, kCapacityBytes - index);
    const char* pieces[] = {bytes_.get() + index, bytes_.get()};
    std::size_t sizes[] = {first, size - first};
    for (int piece = 0; piece < 2; ++piece) {
        const char* p = pieces[piece];
        std::size_t left = sizes[piece];
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
}

// Lines that other threads go on appending or releasing meanwhile may be
// missed or written twice; the lines of the crashing thread, and all that
// waited before it, are written once.
void LogCrashJournal::writeOutFromSignalHandler() {
    if (crashing_.exchange(true)) return;
    const int fd = fileFd_.load();
    std::uint64_t at = tail_.load(std::memory_order_acquire);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    if (head < at || head - at > kCapacityBytes) return;
    while (head - at >= kRecordHeaderBytes) {
        const unsigned char flags = static_cast<unsigned char>(bytes_[at % kCapacityBytes]);
        std::uint32_t size = 0;
        for (std::size_t i = 0; i < sizeof size; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[(at + 1 + i) % kCapacityBytes]);
            size |= static_cast<std::uint32_t>(byte) << (8 * i);
        }
        if (size > head - at - kRecordHeaderBytes) return;
        if (fd >= 0) writeRange(fd, at + kRecordHeaderBytes, size);
        if (flags & kToTerminal) writeRange(STDERR_FILENO, at + kRecordHeaderBytes, size);
        at += kRecordHeaderBytes + size;
    }
}

namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Filled once before the handlers are installed, read by them only.
std::array<struct sigaction, kFatalSignals.size()> previousActions{};

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (LogCrashJournal* journal = journalForSignals.load()) journal->writeOutFromSignalHandler();
    // The signal goes on as it would have without us: to the handler before
    // ours, or to the default action that ends the process.
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
    }
    // A fault of an instruction comes back by itself when the instruction
    // runs again, with its own details for whoever handles it next; a
    // signal that was sent (abort, raise, kill) is sent again, and is
    // delivered once this handler returns and unblocks it.
    if (info == nullptr || info->si_code <= 0) raise(signal);
    errno = savedErrno;
}

}  // namespace

void installFatalSignalLogWriter() {
    static std::once_flag once;
    std::call_once(once, [] {
        journalForSignals.store(&LogCrashJournal::shared());
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        // On the alternate stack where the thread has one: a stack overflow
        // leaves no room on its own.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
            sigaction(kFatalSignals[i], &action, &previousActions[i]);
    });
}

}  // namespace pellam
