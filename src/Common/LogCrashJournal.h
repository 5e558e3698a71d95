// The lines the logger's worker has yet to write, kept where a handler of a
// fatal signal can still write them: formatted, in memory allocated once,
// behind the file descriptors they go to. A crash then costs none of the
// lines logged before it, though most are written on another thread.
//
// One journal serves the process: the logger set up last claims it, and an
// earlier logger that is still alive goes on without it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dispatch/Mutex.h"

namespace pellam {

class LogCrashJournal {
  public:
    // Room for the lines that wait; a line that finds none is not queued.
    static constexpr std::size_t kCapacityBytes = std::size_t{1} << 20;
    // A longer line is kept cut to this length (the file still gets it
    // whole unless the process crashes first).
    static constexpr std::size_t kMaximumLineBytes = std::size_t{64} << 10;

    // The process's journal; never destroyed, so that a handler can reach it
    // however late in the process's life it runs.
    static LogCrashJournal& shared();

    // Starts over for a new logger and returns its generation, which the
    // calls below take: a call with an older generation changes nothing.
    std::uint64_t claim();

    enum class Append { kept, full, notOwner };
    // Keeps `line` (formatted, ending in a line break) until it is released;
    // a crash writes it to the file and, with `toTerminal`, to standard
    // error. `end` is what `release` takes once the line is written.
    Append append(std::uint64_t generation, std::string_view line, bool toTerminal, std::uint64_t& end);
    // Every line up to `end` has been written where it goes.
    void release(std::uint64_t generation, std::uint64_t end);
    // The log file lines go to now; -1 while none is open.
    void setFile(std::uint64_t generation, int fd);

    // Async-signal-safe: writes what waits with write(2) and nothing else.
    // Only the first call of the process writes; a second crashing thread
    // adds nothing.
    void writeOutFromSignalHandler();

  private:
    LogCrashJournal();
    void copyIn(std::uint64_t at, const char* bytes, std::size_t size);
    void writeRange(int fd, std::uint64_t at, std::size_t size) const;

    Mutex mutex_;  // serialises appends and claims; the handler takes no lock
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
    // Positions count bytes from the start; the byte at p is at p % capacity.
    std::atomic<std::uint64_t> head_{0};  // where the next line goes
    std::atomic<std::uint64_t> tail_{0};  // the oldest line not yet written
    std::atomic<int> fileFd_{-1};
    std::atomic<bool> crashing_{false};
    std::unique_ptr<char[]> bytes_;
};

// Makes a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL; abort
// included) write out the shared journal first; the signal then takes the
// course it had before (the handler that was installed, or the default
// action), so the process still ends by it. Installed once per process.
void installFatalSignalLogWriter();

}  // namespace pellam
