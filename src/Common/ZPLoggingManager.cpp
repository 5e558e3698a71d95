#include "Common/ZPLoggingManager.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"

namespace pellam {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoggerName = "pellam";
// Time, level, thread, then where the line was logged: file, line, function.
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %l [%t] %s:%# %!: %v";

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
// line longer than the cap, alone in its file.
class DailyRollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit DailyRollingFileSink(fs::path folder) : folder_(std::move(folder)) {
        openDay(dayOf(spdlog::log_clock::now()));
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        if (auto day = dayOf(msg.time); !name_ || day != name_->day)
            openDay(std::move(day));
        else if (written_ > 0 && written_ + line.size() > ZPLoggingManager::kMaximumLogFileBytes)
            open({name_->day, name_->piece + 1});
        file_.write(line);
        written_ += line.size();
    }
    void flush_() override { file_.flush(); }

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
        if (written_ >= ZPLoggingManager::kMaximumLogFileBytes) open({newest.day, newest.piece + 1});
    }

    // A file that cannot be opened leaves none open: the next line tries
    // again.
    void open(const LogFileName& name) {
        name_.reset();
        file_.open((folder_ / logFileNameOf(name)).string());
        name_ = name;
        written_ = file_.size();
        removeOldFiles();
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
    spdlog::details::file_helper file_;
    std::optional<LogFileName> name_;  // the file open, if any
    std::size_t written_ = 0;
};

// The process's logger: errors go to the sinks on the caller's thread, other
// levels through a worker thread. An error first writes whatever is still
// waiting, so the file keeps the order in which lines were logged. The main
// thread writes nothing itself, errors included: a write that waits on the
// disk, or a burst of errors, would hold up the window. Its errors are
// handed to the worker as the other lines are; a crash flushes what waits
// before the process ends.
class LevelSplitLogger final : public spdlog::logger {
  public:
    LevelSplitLogger(std::string name, std::vector<spdlog::sink_ptr> sinks)
        : spdlog::logger(std::move(name), sinks.begin(), sinks.end()), worker_([this] { run(); }) {}

    ~LevelSplitLogger() override {
        {
            MutexLock lock(queueMutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        worker_.join();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (msg.level >= spdlog::level::err && !dispatch::isMainThread()) {
            MutexLock write(writeMutex_);
            writeWaiting();
            writeLine(msg);
            flushSinks();
            return;
        }
        {
            MutexLock lock(queueMutex_);
            pending_.emplace_back(msg);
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
    void run() {
        MutexLock lock(queueMutex_);
        while (true) {
            cv_.wait(lock.native(),
                     [this]() REQUIRES(queueMutex_) { return stopping_ || !pending_.empty(); });
            if (pending_.empty() && stopping_) return;
            lock.unlock();
            {
                // Flushed batch by batch so that a crash loses at most the
                // lines still waiting.
                MutexLock write(writeMutex_);
                writeWaiting();
                flushSinks();
            }
            lock.lock();
        }
    }

    void writeWaiting() REQUIRES(writeMutex_) {
        std::deque<spdlog::details::log_msg_buffer> batch;
        {
            MutexLock lock(queueMutex_);
            batch.swap(pending_);
        }
        for (const auto& msg : batch) writeLine(msg);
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

    Mutex writeMutex_ ACQUIRED_BEFORE(queueMutex_);  // held while lines go to the sinks, so they go in order
    Mutex queueMutex_;
    std::condition_variable cv_;
    std::deque<spdlog::details::log_msg_buffer> pending_ GUARDED_BY(queueMutex_);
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
    ensureOwnerOnlyFolder(folder);

    // The terminal shows what may need someone's attention: warnings and
    // errors. Everything the level lets through goes to the file.
    auto terminal = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    terminal->set_level(spdlog::level::warn);
    std::vector<spdlog::sink_ptr> sinks{std::move(terminal)};
    try {
        sinks.push_back(std::make_shared<DailyRollingFileSink>(folder));
    } catch (const spdlog::spdlog_ex& e) {
        // Without its file the application still runs and still logs to
        // standard error.
        std::fprintf(stderr, "cannot open the log file in %s: %s\n", folder.c_str(), e.what());
    }
    auto logger = std::make_shared<LevelSplitLogger>(kLoggerName, std::move(sinks));
    logger->set_pattern(kPattern);
    logger->set_level(spdlog::level::info);
    {
        MutexLock lock(mutex_);
        logger_ = logger;
    }
    spdlog::set_default_logger(std::move(logger));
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
