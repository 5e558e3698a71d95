#include "Common/ZPLoggingManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "Common/LogCrashJournal.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"

namespace pellam {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoggerName = "pellam";
// Time, level, thread, then where the line was logged: file, line, function.
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %l [%t] %s:%# %!: %v";
// The terminal shows what may need someone's attention.
constexpr auto kTerminalLevel = spdlog::level::warn;

// A control character in a logged value would break its line in two (a
// line break in an attachment's name, which the sender chooses, would forge
// a line of its own) or drive the terminal. Each is written as an escape
// instead, so that one logging call is always one line: C0 and DEL as \xNN
// (\n, \r and \t by name), and C1 (which terminals may obey and readers
// take for line ends), U+2028 and U+2029 as \uNNNN. Anything else, bytes
// that are not UTF-8 included, passes as it is.
std::size_t controlSequenceAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    };
    const unsigned char c = byte(i);
    if (c < 0x20 || c == 0x7F) return 1;
    if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return 2;
    if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) return 3;
    return 0;
}

bool hasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (controlSequenceAt(text, i) > 0) return true;
    return false;
}

std::string escapeControlCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t size = controlSequenceAt(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        char code[8];
        if (size == 0) {
            escaped += text[i];
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (size == 1) {
            std::snprintf(code, sizeof code, "\\x%02X", c);
            escaped += code;
        } else if (size == 2) {
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            escaped += code;
        } else {
            escaped += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        }
        i += size == 0 ? 1 : size;
    }
    return escaped;
}

std::string_view viewOf(const spdlog::memory_buf_t& buffer) {
    return {buffer.data(), buffer.size()};
}

// What a log file's name says: the day its lines were logged on and, past
// the day's first file, which of that day's files it is (1, 2, ...).
struct LogFileName {
    std::string day;  // "YYYY-MM-DD": sorts as the days do
    unsigned piece = 0;
};

// "<stem>_YYYY-MM-DD<extension>" for a day's first file,
// "<stem>_YYYY-MM-DD.<n><extension>" for those after it.
std::string logFileNameOf(const LogFileName& name) {
    std::string text = std::string(ZPLoggingManager::kLogFileStem) + "_" + name.day;
    if (name.piece > 0) text += "." + std::to_string(name.piece);
    return text + ZPLoggingManager::kLogFileExtension;
}

std::optional<LogFileName> parseLogFileName(std::string_view name) {
    const std::string_view stem = ZPLoggingManager::kLogFileStem;
    const std::string_view extension = ZPLoggingManager::kLogFileExtension;
    constexpr std::string_view kDateShape = "_dddd-dd-dd";
    if (name.size() < stem.size() + kDateShape.size() + extension.size()) return std::nullopt;
    if (name.substr(0, stem.size()) != stem || name.substr(name.size() - extension.size()) != extension)
        return std::nullopt;
    const auto date = name.substr(stem.size(), kDateShape.size());
    for (std::size_t i = 0; i < kDateShape.size(); ++i) {
        const bool digit = date[i] >= '0' && date[i] <= '9';
        if (kDateShape[i] == 'd' ? !digit : date[i] != kDateShape[i]) return std::nullopt;
    }
    LogFileName parsed{std::string(date.substr(1)), 0};
    auto piece = name.substr(stem.size() + kDateShape.size());
    piece.remove_suffix(extension.size());
    if (piece.empty()) return parsed;
    // ".<n>", n from 1, written without leading zeros.
    if (piece.size() < 2 || piece.size() > 10 || piece[0] != '.' || piece[1] == '0') return std::nullopt;
    piece.remove_prefix(1);
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), parsed.piece);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return parsed;
}

bool newerThan(const LogFileName& a, const LogFileName& b) {
    return a.day != b.day ? a.day > b.day : a.piece > b.piece;
}

// Log files of the folder, newest first. The name sorts them: a day's files
// are started on that day, one after the other, and never again afterwards.
std::vector<std::pair<fs::path, LogFileName>> logFilesNewestFirst(const fs::path& folder) {
    std::vector<std::pair<fs::path, LogFileName>> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (auto name = parseLogFileName(it->path().filename().string()))
            files.emplace_back(it->path(), std::move(*name));
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return newerThan(a.second, b.second); });
    return files;
}

std::string dayOf(spdlog::log_clock::time_point time) {
    const std::time_t t = spdlog::log_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return day;
}

// The file logger: a file a day, and another of the same day whenever the
// one being written would pass the size cap, so that a day of heavy logging
// takes at most the cap times the number of files kept. The newest files of
// the folder are kept, whatever their days: a retention that looked back
// over consecutive days only would keep the files of days before a day
// without use forever. Lines are whole: a file passes the cap only by a
// line longer than the cap, alone in its file, or by the lines a crash
// writes out.
//
// Lines go to the file with write(2) as they come, with no buffer of our
// own, and the file's descriptor is handed to the crash journal, which
// writes there what still waits when the process dies by a signal.
//
// A folder that cannot be used (it cannot be made, or holds no file we may
// write) costs each line one attempt to open, without waiting: the line is
// dropped and counted, standard error says so once, and the count is
// written to the file before the first line that reaches it again.
class DailyRollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    DailyRollingFileSink(fs::path folder, std::uint64_t journalGeneration)
        : folder_(std::move(folder)), journalGeneration_(journalGeneration) {
        openDay(dayOf(spdlog::log_clock::now()));
    }

    ~DailyRollingFileSink() override { closeFile(); }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // After an outage the count of the lines it cost goes first, in the
        // same write.
        spdlog::memory_buf_t lines;
        if (dropped_ > 0) {
            const std::string text = std::to_string(dropped_) + " log lines were dropped: the log folder " +
                                     folder_.string() + " could not be used";
            formatter_->format({msg.time, spdlog::source_loc{}, kLoggerName, spdlog::level::warn, text},
                               lines);
        }
        formatter_->format(msg, lines);
        if (auto day = dayOf(msg.time); !name_ || day != name_->day)
            openDay(std::move(day));
        else if (written_ > 0 && written_ + lines.size() > ZPLoggingManager::kMaximumLogFileBytes)
            open({name_->day, name_->piece + 1});
        if (fd_ < 0 || !write(viewOf(lines))) {
            ++dropped_;
            return;
        }
        dropped_ = 0;
        saidUnusable_ = false;
    }
    void flush_() override {}

  private:
    // The day's newest file, where a run earlier that day left off.
    void openDay(std::string day) {
        LogFileName newest{std::move(day), 0};
        for (const auto& [path, name] : logFilesNewestFirst(folder_)) {
            if (name.day == newest.day) {
                newest = name;
                break;
            }
        }
        open(newest);
        if (name_ && written_ >= ZPLoggingManager::kMaximumLogFileBytes) open({newest.day, newest.piece + 1});
    }

    // A file that cannot be opened leaves none open: the next line tries
    // again.
    void open(const LogFileName& name) {
        closeFile();
        if (!ensureOwnerOnlyFolder(folder_)) {
            sayUnusable("cannot make the log folder", folder_, errno);
            return;
        }
        const fs::path path = folder_ / logFileNameOf(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) {
            sayUnusable("cannot open the log file", path, errno);
            if (fd >= 0) ::close(fd);
            return;
        }
        fd_ = fd;
        name_ = name;
        written_ = static_cast<std::size_t>(status.st_size);
        LogCrashJournal::shared().setFile(journalGeneration_, fd_);
        removeOldFiles();
    }

    // Once an outage: the lines that follow would say it again and again.
    void sayUnusable(const char* what, const fs::path& path, int error) {
        if (saidUnusable_) return;
        saidUnusable_ = true;
        std::fprintf(stderr, "%s %s (%s): log lines are dropped until it can be used\n", what, path.c_str(),
                     std::strerror(error));
    }

    void closeFile() {
        name_.reset();
        if (fd_ < 0) return;
        // The journal lets go of it first: a crash now writes to no file
        // rather than to whatever takes the number next.
        LogCrashJournal::shared().setFile(journalGeneration_, -1);
        ::close(std::exchange(fd_, -1));
    }

    // A write that fails closes the file: the next line opens it again.
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                sayUnusable("cannot write the log file in", folder_, n < 0 ? errno : ENOSPC);
                closeFile();
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
            written_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    void removeOldFiles() {
        const auto files = logFilesNewestFirst(folder_);
        for (std::size_t i = ZPLoggingManager::kMaximumNumberOfLogFiles; i < files.size(); ++i) {
            std::error_code ec;
            fs::remove(files[i].first, ec);
        }
    }

    // Guarded by the base sink's mutex.
    fs::path folder_;
    std::uint64_t journalGeneration_;
    int fd_ = -1;
    std::optional<LogFileName> name_;  // the file open, if any
    std::size_t written_ = 0;
    std::size_t dropped_ = 0;    // lines not written since the last that was
    bool saidUnusable_ = false;  // standard error has said so for this outage
};

// The process's logger: errors go to the sinks on the caller's thread, other
// levels through a worker thread. An error first writes whatever is still
// waiting, so the file keeps the order in which lines were logged. The main
// thread writes nothing itself, errors included: a write that waits on the
// disk, or a burst of errors, would hold up the window. Its errors are
// handed to the worker as the other lines are.
//
// Each queued line is also formatted into the crash journal, from which a
// fatal signal writes what still waits. At most kMaximumQueuedLines lines
// wait (fewer when they are long enough to fill the journal); a line that
// finds no room is dropped rather than waited for, and the worker logs how
// many were once it catches up.
class LevelSplitLogger final : public spdlog::logger {
  public:
    LevelSplitLogger(std::string name, std::vector<spdlog::sink_ptr> sinks, std::uint64_t journalGeneration)
        : spdlog::logger(std::move(name), sinks.begin(), sinks.end()),
          journalGeneration_(journalGeneration),
          worker_([this] { run(); }) {}

    ~LevelSplitLogger() override {
        {
            MutexLock lock(queueMutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        worker_.join();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& logged) override {
        std::string escaped;
        spdlog::details::log_msg msg = logged;
        if (const std::string_view text(logged.payload.data(), logged.payload.size());
            hasControlCharacters(text)) {
            escaped = escapeControlCharacters(text);
            msg.payload = escaped;
        }
        if (msg.level >= spdlog::level::err && !dispatch::isMainThread()) {
            MutexLock write(writeMutex_);
            writeWaiting();
            writeLine(msg);
            flushSinks();
            return;
        }
        {
            MutexLock lock(queueMutex_);
            if (pending_.size() >= ZPLoggingManager::kMaximumQueuedLines) {
                ++dropped_;
                return;
            }
            spdlog::memory_buf_t line;
            journalFormatter_.format(msg, line);
            std::uint64_t end = 0;
            switch (LogCrashJournal::shared().append(journalGeneration_, viewOf(line),
                                                     msg.level >= kTerminalLevel, end)) {
                case LogCrashJournal::Append::full:
                    ++dropped_;
                    return;
                case LogCrashJournal::Append::notOwner:
                    end = 0;
                    break;
                case LogCrashJournal::Append::kept:
                    break;
            }
            pending_.push_back({spdlog::details::log_msg_buffer(msg), end});
        }
        cv_.notify_one();
    }

    // Waits for nothing: writes what is waiting on the caller's thread.
    void flush_() override {
        MutexLock write(writeMutex_);
        writeWaiting();
        flushSinks();
    }

  private:
    struct Waiting {
        spdlog::details::log_msg_buffer msg;
        std::uint64_t journalEnd;  // 0: not in the journal
    };

    void run() {
        MutexLock lock(queueMutex_);
        while (true) {
            cv_.wait(lock.native(), [this]() REQUIRES(queueMutex_) {
                return stopping_ || !pending_.empty() || dropped_ > 0;
            });
            if (pending_.empty() && dropped_ == 0 && stopping_) return;
            lock.unlock();
            {
                MutexLock write(writeMutex_);
                writeWaiting();
                flushSinks();
            }
            lock.lock();
        }
    }

    void writeWaiting() REQUIRES(writeMutex_) {
        std::deque<Waiting> batch;
        std::size_t dropped = 0;
        {
            MutexLock lock(queueMutex_);
            batch.swap(pending_);
            dropped = std::exchange(dropped_, 0);
        }
        for (const auto& waiting : batch) {
            writeLine(waiting.msg);
            if (waiting.journalEnd > 0)
                LogCrashJournal::shared().release(journalGeneration_, waiting.journalEnd);
        }
        // The queue stays full from the first line dropped until it is
        // taken: every line dropped came after the batch.
        if (dropped > 0) {
            const std::string text =
                std::to_string(dropped) + " log lines were dropped: more were waiting than the log keeps";
            writeLine(spdlog::details::log_msg(spdlog::source_loc{}, name(), spdlog::level::warn, text));
        }
    }

    void writeLine(const spdlog::details::log_msg& msg) REQUIRES(writeMutex_) {
        for (auto& sink : sinks_) {
            if (!sink->should_log(msg.level)) continue;
            try {
                sink->log(msg);
            } catch (const std::exception& e) {
                // Nowhere else to say it: the log itself failed.
                std::fprintf(stderr, "logging failed: %s\n", e.what());
            }
        }
    }

    void flushSinks() REQUIRES(writeMutex_) {
        for (auto& sink : sinks_) {
            try {
                sink->flush();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "log flush failed: %s\n", e.what());
            }
        }
    }

    const std::uint64_t journalGeneration_;
    Mutex writeMutex_ ACQUIRED_BEFORE(queueMutex_);  // held while lines go to the sinks, so they go in order
    Mutex queueMutex_;
    std::condition_variable cv_;
    std::deque<Waiting> pending_ GUARDED_BY(queueMutex_);
    std::size_t dropped_ GUARDED_BY(queueMutex_) = 0;  // lines that found the queue full
    // Formats the journal's copy of each line as the sinks will.
    spdlog::pattern_formatter journalFormatter_ GUARDED_BY(queueMutex_){kPattern};
    bool stopping_ GUARDED_BY(queueMutex_) = false;
    std::thread worker_;  // last: starts once everything above exists
};
}  // namespace

ZPLoggingManager& ZPLoggingManager::sharedInstance() {
    static ZPLoggingManager* instance = new ZPLoggingManager();
    return *instance;
}

ZPLoggingManager::ZPLoggingManager(fs::path logFolder) : logFolder_(std::move(logFolder)) {}

fs::path ZPLoggingManager::logFolder() const {
    return logFolder_ ? *logFolder_ : AppHome::logs();
}

void ZPLoggingManager::setup() {
    const fs::path folder = logFolder();
    // What a logger set up before this one still queues is written in its
    // time, but no longer by a crash.
    const std::uint64_t journalGeneration = LogCrashJournal::shared().claim();

    // The terminal shows what may need someone's attention: warnings and
    // errors. Everything the level lets through goes to the file; without a
    // usable folder the application still runs and still logs to standard
    // error.
    auto terminal = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    terminal->set_level(kTerminalLevel);
    std::vector<spdlog::sink_ptr> sinks{std::move(terminal),
                                        std::make_shared<DailyRollingFileSink>(folder, journalGeneration)};
    auto logger = std::make_shared<LevelSplitLogger>(kLoggerName, std::move(sinks), journalGeneration);
    logger->set_pattern(kPattern);
    logger->set_level(spdlog::level::info);
    {
        MutexLock lock(mutex_);
        logger_ = logger;
    }
    spdlog::set_default_logger(std::move(logger));
    installFatalSignalLogWriter();
}

std::vector<fs::path> ZPLoggingManager::sortedLogFilePaths() const {
    std::vector<fs::path> paths;
    for (auto& file : logFilesNewestFirst(logFolder())) paths.push_back(std::move(file.first));
    return paths;
}

std::shared_ptr<spdlog::logger> ZPLoggingManager::logger() const {
    MutexLock lock(mutex_);
    return logger_;
}

}  // namespace pellam
