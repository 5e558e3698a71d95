#include "Common/ZPLoggingManager.h"

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/foundation/AppHome.h"

namespace pellam {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoggerName = "pellam";
// Time, level, thread, then where the line was logged: file, line, function.
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %l [%t] %s:%# %!: %v";

// "<stem>_YYYY-MM-DD<extension>", as the daily file sink names its files.
bool isLogFileName(std::string_view name) {
    const std::string_view stem = ZPLoggingManager::kLogFileStem;
    const std::string_view extension = ZPLoggingManager::kLogFileExtension;
    constexpr std::string_view kDateShape = "_dddd-dd-dd";
    if (name.size() != stem.size() + kDateShape.size() + extension.size()) return false;
    if (name.substr(0, stem.size()) != stem || name.substr(name.size() - extension.size()) != extension)
        return false;
    const auto date = name.substr(stem.size(), kDateShape.size());
    for (std::size_t i = 0; i < kDateShape.size(); ++i) {
        const bool digit = date[i] >= '0' && date[i] <= '9';
        if (kDateShape[i] == 'd' ? !digit : date[i] != kDateShape[i]) return false;
    }
    return true;
}

// Log files of the folder, newest first. The date in the name sorts them:
// a file is started on its day and never again afterwards.
std::vector<fs::path> logFilesNewestFirst(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && isLogFileName(it->path().filename().string()))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    return files;
}

// The daily file logger. The library's own retention only looks back over
// consecutive days, so the files of days before a day without use would
// stay forever; this sink keeps the newest files of the folder instead,
// whatever their dates.
class DailyRollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit DailyRollingFileSink(fs::path folder)
        : folder_(std::move(folder)),
          daily_(
              (folder_ / (std::string(ZPLoggingManager::kLogFileStem) + ZPLoggingManager::kLogFileExtension))
                  .string(),
              0, 0) {
        currentFile_ = daily_.filename();
        removeOldFiles();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        daily_.log(msg);
        // A new file means a new day has begun.
        if (auto file = daily_.filename(); file != currentFile_) {
            currentFile_ = std::move(file);
            removeOldFiles();
        }
    }
    void flush_() override { daily_.flush(); }
    void set_pattern_(const std::string& pattern) override { daily_.set_pattern(pattern); }
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
        daily_.set_formatter(std::move(formatter));
    }

  private:
    void removeOldFiles() {
        const auto files = logFilesNewestFirst(folder_);
        for (std::size_t i = ZPLoggingManager::kMaximumNumberOfLogFiles; i < files.size(); ++i) {
            std::error_code ec;
            fs::remove(files[i], ec);
        }
    }

    fs::path folder_;
    spdlog::sinks::daily_file_sink_st daily_;  // guarded by the base sink's mutex
    std::string currentFile_;
};

// The process's logger: errors go to the sinks on the caller's thread, other
// levels through a worker thread. An error first writes whatever is still
// waiting, so the file keeps the order in which lines were logged.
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
        if (msg.level >= spdlog::level::err) {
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
    return logFilesNewestFirst(logFolder());
}

std::shared_ptr<spdlog::logger> ZPLoggingManager::logger() const {
    MutexLock lock(mutex_);
    return logger_;
}

}  // namespace pellam
