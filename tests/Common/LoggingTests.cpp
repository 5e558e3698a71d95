#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "Common/ZPLoggingManager.h"
#include "Common/ZPStopWatch.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using namespace pellam;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string dayFileName(std::chrono::system_clock::time_point day) {
    const std::time_t t = std::chrono::system_clock::to_time_t(day);
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "Pellam_%Y-%m-%d.log", &local);
    return name;
}

// Each test logs into its own home and leaves the process's logger as it
// found it.
class Logging : public ::testing::Test {
  protected:
    void TearDown() override { spdlog::set_default_logger(previous_); }

    test::TempHome home_;
    fs::path folder_ = home_.path() / "logs-under-test";

  private:
    std::shared_ptr<spdlog::logger> previous_ = spdlog::default_logger();
};

// Off the main thread an error is written before its call returns, behind
// every line logged before it: a crash that follows keeps it.
TEST_F(Logging, AnErrorIsOnDiskWhenTheCallReturnsBehindEarlierLines) {
    ZPLoggingManager manager(folder_);
    manager.setup();
    int errorLine = 0;
    std::string text;
    std::thread([&] {
        LOG_INFO("first line {}", 1);
        LOG_WARN("second line");
        LOG_DEBUG("below the level mask");
        errorLine = __LINE__ + 1;
        LOG_ERROR("third line");
        // No flush, no waiting: the error path wrote everything up to itself.
        const auto files = manager.sortedLogFilePaths();
        if (files.size() == 1) text = contentsOf(files[0]);
    }).join();

    const auto first = text.find("first line 1");
    const auto second = text.find("second line");
    const auto third = text.find("third line");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(text.find("below the level mask"), std::string::npos);
    EXPECT_NE(text.find("LoggingTests.cpp:" + std::to_string(errorLine) + " operator(): third line"),
              std::string::npos)
        << text;
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Records the thread each line is written on.
class ThreadRecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg&) override {
        threads_.push_back(std::this_thread::get_id());
    }
    void flush_() override {}

  private:
    std::vector<std::thread::id> threads_;  // guarded by the base sink's mutex
};

// The main thread writes nothing itself, not even an error: a write that
// waits on the disk, or a page logging errors in a loop, would hold up the
// window. Its lines reach the file all the same, in order.
TEST_F(Logging, TheMainThreadsErrorsAreWrittenOnAnotherThread) {
    ASSERT_TRUE(dispatch::isMainThread());
    ZPLoggingManager manager(folder_);
    manager.setup();
    auto recorder = std::make_shared<ThreadRecordingSink>();
    manager.logger()->sinks().push_back(recorder);
    LOG_INFO("before the errors");
    for (int i = 0; i < 50; ++i) LOG_ERROR("error {}", i);
    std::vector<std::thread::id> threads;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         threads.size() < 51 && std::chrono::steady_clock::now() < deadline;) {
        threads = recorder->threads();
        if (threads.size() < 51) std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(threads.size(), 51u);
    for (const auto& thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
    manager.logger()->flush();
    const std::string text = contentsOf(manager.sortedLogFilePaths().at(0));
    EXPECT_LT(text.find("before the errors"), text.find("error 0\n"));
    EXPECT_LT(text.find("error 0\n"), text.find("error 49\n"));
    EXPECT_NE(text.find("error 49\n"), std::string::npos);
}

// The terminal shows what may need someone's attention; the file keeps
// the information as well.
TEST_F(Logging, TheTerminalShowsWarningsAndErrorsAndTheFileInformationToo) {
    ZPLoggingManager manager(folder_);
    manager.setup();
    ::testing::internal::CaptureStderr();
    LOG_INFO("information line");
    LOG_WARN("warning line");
    LOG_ERROR("error line");
    manager.logger()->flush();
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(terminal.find("information line"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("warning line"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("error line"), std::string::npos) << terminal;
    const auto files = manager.sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = contentsOf(files[0]);
    for (const char* line : {"information line", "warning line", "error line"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
}

TEST_F(Logging, InformationReachesTheFileWithoutAnyoneFlushing) {
    ZPLoggingManager manager(folder_);
    manager.setup();
    LOG_INFO("written in the background");
    bool found = false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !found && std::chrono::steady_clock::now() < deadline;) {
        const auto files = manager.sortedLogFilePaths();
        found = !files.empty() && contentsOf(files[0]).find("written in the background") != std::string::npos;
        if (!found) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(found);
}

TEST_F(Logging, LinesFromManyThreadsAreAllWrittenInEachThreadsOrder) {
    ZPLoggingManager manager(folder_);
    manager.setup();
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // Every tenth line is an error, which overtakes nothing.
                if (i % 10 == 9) {
                    LOG_ERROR("thread {} line {}", t, i);
                } else {
                    LOG_INFO("thread {} line {}", t, i);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    manager.logger()->flush();

    const std::string text = contentsOf(manager.sortedLogFilePaths().at(0));
    for (int t = 0; t < kThreads; ++t) {
        std::size_t previous = 0;
        for (int i = 0; i < kLines; ++i) {
            const auto at = text.find("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
            ASSERT_NE(at, std::string::npos) << t << "/" << i;
            ASSERT_GE(at, previous) << t << "/" << i;
            previous = at;
        }
    }
}

TEST_F(Logging, EightDaysOfUseLeaveTheSevenNewestFiles) {
    ZPLoggingManager manager(folder_);
    manager.setup();
    const auto today = std::chrono::system_clock::now();
    for (int day = 1; day <= 8; ++day) {
        manager.logger()->log(today + day * 24h, spdlog::source_loc{}, spdlog::level::info,
                              "day " + std::to_string(day));
    }
    manager.logger()->flush();

    const auto files = manager.sortedLogFilePaths();
    ASSERT_EQ(files.size(), ZPLoggingManager::kMaximumNumberOfLogFiles);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].filename(), dayFileName(today + (8 - static_cast<int>(i)) * 24h)) << i;
    }
    EXPECT_NE(contentsOf(files[0]).find("day 8"), std::string::npos);
}

// A day of heavy logging (a page that logs in a loop) goes on in a file of
// its own each time one reaches the cap: the folder never holds more than
// the files kept times the cap, and what is kept is the newest, in order.
TEST_F(Logging, ADayOfHeavyLoggingRollsAtTheSizeCapAndKeepsTheNewestLines) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "Pellam_2020-01-01.log") << "an older day\n";
    ZPLoggingManager manager(folder_);
    manager.setup();
    const auto now = std::chrono::system_clock::now();
    const std::string filler(1000, 'x');
    const std::size_t lines =
        (ZPLoggingManager::kMaximumNumberOfLogFiles + 2) * ZPLoggingManager::kMaximumLogFileBytes / 1000;
    for (std::size_t i = 0; i < lines; ++i)
        manager.logger()->log(now, spdlog::source_loc{}, spdlog::level::info,
                              "line " + std::to_string(i) + " " + filler);
    manager.logger()->flush();

    const auto files = manager.sortedLogFilePaths();
    ASSERT_EQ(files.size(), ZPLoggingManager::kMaximumNumberOfLogFiles);
    const std::string today = dayFileName(now);
    const std::string todayStem = today.substr(0, today.size() - 4);
    std::size_t newestLineBefore = lines;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].filename().string().rfind(todayStem, 0), 0u) << files[i];
        EXPECT_LE(fs::file_size(files[i]), ZPLoggingManager::kMaximumLogFileBytes) << files[i];
        // Each file's lines come before the lines of the file newer than it.
        const std::string text = contentsOf(files[i]);
        const auto last = text.rfind("line ");
        ASSERT_NE(last, std::string::npos) << files[i];
        const std::size_t number = std::stoul(text.substr(last + 5));
        EXPECT_LT(number, newestLineBefore) << files[i];
        newestLineBefore = number;
    }
    EXPECT_NE(contentsOf(files[0]).find("line " + std::to_string(lines - 1) + " "), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ / "Pellam_2020-01-01.log"));
    EXPECT_FALSE(fs::exists(folder_ / today)) << "the day's first file outlived its later ones";
}

// A run later the same day goes on in the day's newest file, so that the
// order of the files stays the order of their lines.
TEST_F(Logging, ARunLaterTheSameDayGoesOnInTheDaysNewestFile) {
    const auto now = std::chrono::system_clock::now();
    {
        ZPLoggingManager manager(folder_);
        manager.setup();
        const std::string filler(1000, 'x');
        for (std::size_t i = 0; i < ZPLoggingManager::kMaximumLogFileBytes / 1000 + 10; ++i)
            manager.logger()->log(now, spdlog::source_loc{}, spdlog::level::info, filler);
        manager.logger()->flush();
        ASSERT_EQ(manager.sortedLogFilePaths().size(), 2u);
    }
    ZPLoggingManager manager(folder_);
    manager.setup();
    manager.logger()->log(now, spdlog::source_loc{}, spdlog::level::info, "the next run");
    manager.logger()->flush();
    const auto files = manager.sortedLogFilePaths();
    ASSERT_EQ(files.size(), 2u);
    const std::string today = dayFileName(now);
    EXPECT_EQ(files[0].filename(), today.substr(0, today.size() - 4) + ".1.log");
    EXPECT_EQ(files[1].filename(), today);
    EXPECT_NE(contentsOf(files[0]).find("the next run"), std::string::npos);
}

TEST_F(Logging, SetupPrunesOldFilesEvenAcrossDaysWithoutUse) {
    fs::create_directories(folder_);
    const char* old[] = {"Pellam_2020-01-01.log",
                         "Pellam_2020-01-05.log",
                         "Pellam_2020-02-10.log",
                         "Pellam_2020-03-01.log",
                         "Pellam_2020-04-01.log",
                         "Pellam_2020-05-01.log",
                         "Pellam_2020-06-01.log",
                         "Pellam_2020-07-01.log",
                         "Pellam_2020-07-01.2.log",
                         "Pellam_2020-07-01.x.log",
                         "notes.txt"};
    for (const char* name : old) std::ofstream(folder_ / name) << "old\n";

    ZPLoggingManager manager(folder_);
    manager.setup();
    std::vector<std::string> names;
    for (const auto& f : manager.sortedLogFilePaths()) names.push_back(f.filename().string());
    const std::vector<std::string> expected{dayFileName(std::chrono::system_clock::now()),
                                            "Pellam_2020-07-01.2.log",
                                            "Pellam_2020-07-01.log",
                                            "Pellam_2020-06-01.log",
                                            "Pellam_2020-05-01.log",
                                            "Pellam_2020-04-01.log",
                                            "Pellam_2020-03-01.log"};
    EXPECT_EQ(names, expected);
    // Not ours to remove.
    EXPECT_TRUE(fs::exists(folder_ / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "Pellam_2020-07-01.x.log"));
}

TEST_F(Logging, WithoutAUsableLogFolderLoggingStillWorks) {
    std::ofstream(home_.path() / "not-a-folder") << "a file where the log folder should be\n";
    ZPLoggingManager manager(home_.path() / "not-a-folder");
    manager.setup();
    ASSERT_NE(manager.logger(), nullptr);
    LOG_ERROR("still logged to standard error");
    LOG_INFO("and this");
    manager.logger()->flush();
    EXPECT_TRUE(manager.sortedLogFilePaths().empty());
}

class StopWatch : public ::testing::Test {
  protected:
    void SetUp() override { dispatch::Clock::useVirtual(); }
    void TearDown() override { dispatch::Clock::useReal(); }

    test::LogCapture log_;
};

TEST_F(StopWatch, EachTickLogsTheTimeSinceTheTickBefore) {
    ZPStopWatch watch("Load");
    dispatch::Clock::advance(2s);
    watch.tick();
    dispatch::Clock::advance(500ms);
    watch.tick();
    EXPECT_EQ(log_.text(),
              "info Stopwatch[Perf_ Load]: 2.000000 seconds elapsed\n"
              "info Stopwatch[Perf_ Load]: 0.500000 seconds elapsed\n");
}

TEST_F(StopWatch, AQuietStopwatchStillStartsTheNextInterval) {
    ZPStopWatch watch("Sync");
    watch.setLogLevel(0);
    dispatch::Clock::advance(3s);
    watch.tick();
    EXPECT_EQ(log_.text(), "");
    watch.setLogLevel(1);
    dispatch::Clock::advance(1s);
    watch.tick();
    EXPECT_EQ(log_.text(), "info Stopwatch[Perf_ Sync]: 1.000000 seconds elapsed\n");
}

}  // namespace
