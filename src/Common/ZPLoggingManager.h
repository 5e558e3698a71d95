// The logging set-up of the application: the leveled logger behind the
// LOG_* macros, with one daily-rolling file logger in the application's log
// folder, and the list of log files a problem report sends.
//
// A day's lines go to that day's file until it reaches kMaximumLogFileBytes;
// the day goes on in another file then ("Pellam_YYYY-MM-DD.1.log", ".2",
// ...). The newest kMaximumNumberOfLogFiles files are kept, so the log never
// takes more than their product, however much is logged.
//
// Errors logged off the main thread are written before the logging call
// returns (after every line logged before them), so they survive a crash
// that follows; everything else, and every line of the main thread, is
// written on a worker thread so that logging never holds up the window.
// When the process dies by a fatal signal (a fault, an abort), the handler
// writes what still waits to the file, and its warnings and errors to the
// terminal, before the signal ends the process. The level mask is "info":
// errors, warnings and information pass to the file; standard error (the
// terminal) gets warnings and errors only.
//
// Control characters in logged text are written as escapes (\n, \xNN,
// \uNNNN), so that one logging call is always one line.
//
// No line waits for room or for the folder: at most kMaximumQueuedLines
// lines are queued (fewer when they are long: the crash journal keeps a
// megabyte), and a line that finds the queue full, or that the folder
// cannot take (it cannot be made or opened), is dropped. How many were
// dropped is logged once lines get through again.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <spdlog/logger.h>

#include "platform/dispatch/Mutex.h"

namespace pellam {

class ZPLoggingManager {
  public:
    // How many daily files are kept; older ones are removed when a new day's
    // file is started and at set-up.
    static constexpr std::size_t kMaximumNumberOfLogFiles = 7;
    // A file takes lines up to this many bytes; the next line starts
    // another file.
    static constexpr std::size_t kMaximumLogFileBytes = std::size_t{2} << 20;
    // Files are named "<kLogFileStem>_YYYY-MM-DD<kLogFileExtension>", and a
    // day's files after its first "<kLogFileStem>_YYYY-MM-DD.<n><kLogFileExtension>".
    static constexpr const char* kLogFileStem = "Pellam";
    static constexpr const char* kLogFileExtension = ".log";
    // Lines queued for the worker beyond this many are dropped.
    static constexpr std::size_t kMaximumQueuedLines = 4096;

    // The instance for the application's log folder.
    static ZPLoggingManager& sharedInstance();

    // An instance that keeps its files in `logFolder` (created owner-only).
    explicit ZPLoggingManager(std::filesystem::path logFolder);

    // Makes the leveled logger, with the file logger and standard error
    // behind it, the process's logger. Called first thing at launch; calling
    // it again starts over with a fresh logger.
    void setup();

    // The log files, newest first: the order the problem report sends them in.
    std::vector<std::filesystem::path> sortedLogFilePaths() const;

    // The logger `setup` installed (null before); tests write dated lines
    // through it.
    std::shared_ptr<spdlog::logger> logger() const;

    // The given folder, or the application's log folder for the shared
    // instance (read each time, as the application home can be moved).
    std::filesystem::path logFolder() const;

  private:
    ZPLoggingManager() = default;

    std::optional<std::filesystem::path> logFolder_;
    mutable Mutex mutex_;
    std::shared_ptr<spdlog::logger> logger_ GUARDED_BY(mutex_);
};

}  // namespace pellam
