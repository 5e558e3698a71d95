#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "Common/HoldingSink.h"
#include "Common/ZPLoggingManager.h"
#include "Common/ZPStopWatch.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

extern char** environ;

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

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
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
    // Flushed as it goes: a loop faster than the worker writes would find
    // the queue full and lose lines to it (the test of the bound says so).
    for (std::size_t i = 0; i < lines; ++i) {
        manager.logger()->log(now, spdlog::source_loc{}, spdlog::level::info,
                              "line " + std::to_string(i) + " " + filler);
        if (i % 256 == 255) manager.logger()->flush();
    }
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
        for (std::size_t i = 0; i < ZPLoggingManager::kMaximumLogFileBytes / 1000 + 10; ++i) {
            manager.logger()->log(now, spdlog::source_loc{}, spdlog::level::info, filler);
            if (i % 256 == 255) manager.logger()->flush();  // within the queue's bound
        }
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

// A value the sender chooses (an attachment's name, say) can hold control
// characters; written as they are, a line break would forge a line of its
// own and an escape sequence would drive the terminal. Each call stays one
// line, in the file and on the terminal, whichever thread logs it.
TEST_F(Logging, ControlCharactersInLoggedValuesAreEscapedSoThatEachCallIsOneLine) {
    struct Case {
        const char* what;
        std::string value;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"line feed", "a.pdf\n2026-01-01 00:00:00.000 error [1] Forged.cpp:1 f: forged",
         "a.pdf\\n2026-01-01 00:00:00.000 error [1] Forged.cpp:1 f: forged"},
        {"carriage return", "a\rforged", "a\\rforged"},
        {"carriage return and line feed", "a\r\nforged", "a\\r\\nforged"},
        {"tab", "a\tb", "a\\tb"},
        {"terminal escape", "a\x1b[2Jb", "a\\x1B[2Jb"},
        {"nul", std::string("a\0b", 3), "a\\x00b"},
        {"unit separator",
         "a\x1f"
         "b",
         "a\\x1Fb"},
        {"delete",
         "a\x7f"
         "b",
         "a\\x7Fb"},
        {"next line (C1)",
         "a\xc2\x85"
         "b",
         "a\\u0085b"},
        {"control sequence introducer (C1)",
         "a\xc2\x9b"
         "2Jb",
         "a\\u009B2Jb"},
        {"line separator",
         "a\xe2\x80\xa8"
         "b",
         "a\\u2028b"},
        {"paragraph separator",
         "a\xe2\x80\xa9"
         "b",
         "a\\u2029b"},
        {"a value at its end", "a\n", "a\\n"},
        {"text that is not a control character",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x98\x83 \xc2\xa0 \\n",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x98\x83 \xc2\xa0 \\n"},
    };
    ZPLoggingManager manager(folder_);
    manager.setup();
    ::testing::internal::CaptureStderr();
    // The main thread's lines wait for the worker; another thread's errors
    // are written before the call returns.
    for (std::size_t i = 0; i < cases.size(); ++i) LOG_WARN("queued {}: {}", i, cases[i].value);
    std::thread([&] {
        for (std::size_t i = 0; i < cases.size(); ++i) LOG_ERROR("written at once {}: {}", i, cases[i].value);
    }).join();
    manager.logger()->flush();
    const std::string terminal = ::testing::internal::GetCapturedStderr();

    const auto fileLines = linesOf(contentsOf(manager.sortedLogFilePaths().at(0)));
    std::vector<std::string> terminalLines;
    for (auto& line : linesOf(terminal))
        if (line.find("queued ") != std::string::npos || line.find("written at once ") != std::string::npos)
            terminalLines.push_back(line);
    for (const std::vector<std::string>* lines :
         {&fileLines, static_cast<const std::vector<std::string>*>(&terminalLines)}) {
        ASSERT_EQ(lines->size(), 2 * cases.size()) << (lines == &fileLines ? "file" : "terminal");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string queued = "queued " + std::to_string(i) + ": " + cases[i].written;
            const std::string atOnce = "written at once " + std::to_string(i) + ": " + cases[i].written;
            const auto& first = (*lines)[i];
            const auto& second = (*lines)[cases.size() + i];
            EXPECT_EQ(first.substr(first.size() - std::min(first.size(), queued.size())), queued)
                << cases[i].what;
            EXPECT_EQ(second.substr(second.size() - std::min(second.size(), atOnce.size())), atOnce)
                << cases[i].what;
        }
    }
}

// Lines the main thread logged are still in the queue when a fault or an
// abort ends the process: the signal's handler writes them, every one once
// and in order, to the file, and the warnings and errors to the terminal;
// then the signal ends the process as it would have, through a handler
// installed before the log's where there was one.
struct CrashCase {
    const char* what;
    std::string how;  // as the child takes it
    int signal;       // the one it must die by
    bool previousHandler;
};

class LoggingAtACrash : public ::testing::TestWithParam<CrashCase> {
  protected:
    // The child's exit: minus the signal that ended it, or its status.
    int runChild(const std::vector<std::string>& args) {
        // A sanitizer would take these signals first and end the child its
        // own way; the log's handler and the default action are what is
        // under test.
        constexpr const char* kSignalsLeftAlone =
            "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
        std::vector<std::string> environment;
        std::string asan = "ASAN_OPTIONS=", tsan = "TSAN_OPTIONS=";
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind(asan, 0) == 0)
                asan = entry + ":";
            else if (entry.rfind(tsan, 0) == 0)
                tsan = entry + ":";
            else
                environment.push_back(entry);
        }
        environment.push_back(asan + kSignalsLeftAlone);
        environment.push_back(tsan + kSignalsLeftAlone);
        std::vector<std::string> argv{PELLAM_LOG_CRASH_CHILD};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv, cenv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : environment) cenv.push_back(e.data());
        cenv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminal_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1000;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1000;
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }

    test::TempHome home_;
    fs::path folder_ = home_.path() / "logs";
    fs::path terminal_ = home_.path() / "terminal.txt";
};

TEST_P(LoggingAtACrash, WritesTheLinesStillWaitingAndEndsByTheSignal) {
    const auto& crash = GetParam();
    std::vector<std::string> args{folder_.string(), crash.how};
    const fs::path marker = home_.path() / "previous-handler.txt";
    if (crash.previousHandler) args.push_back(marker.string());

    EXPECT_EQ(runChild(args), -crash.signal);

    ZPLoggingManager manager(folder_);
    const auto files = manager.sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = contentsOf(files[0]);
    std::size_t previous = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "waiting line " + std::to_string(i) + ":";
        ASSERT_EQ(occurrences(file, line), 1u) << line << "\n" << file;
        const auto at = file.find(line);
        EXPECT_GE(at, previous) << line;
        previous = at;
    }
    EXPECT_NE(file.find("a name with a break\\nforged line\n"), std::string::npos) << file;

    const std::string terminal = contentsOf(terminal_);
    EXPECT_EQ(occurrences(terminal, "waiting line 1: a warning\n"), 1u) << terminal;
    EXPECT_EQ(occurrences(terminal, "waiting line 2: an error of the main thread\n"), 1u) << terminal;
    EXPECT_EQ(terminal.find("information"), std::string::npos) << terminal;
    if (crash.previousHandler) EXPECT_EQ(contentsOf(marker), "the previous handler ran\n");
}

INSTANTIATE_TEST_SUITE_P(
    FatalSignals, LoggingAtACrash,
    ::testing::Values(CrashCase{"abort", "abort", SIGABRT, false},
                      CrashCase{"a_fault", "fault", SIGSEGV, false},
                      CrashCase{"raised_SIGSEGV", std::to_string(SIGSEGV), SIGSEGV, false},
                      CrashCase{"raised_SIGBUS", std::to_string(SIGBUS), SIGBUS, false},
                      CrashCase{"raised_SIGFPE", std::to_string(SIGFPE), SIGFPE, false},
                      CrashCase{"raised_SIGILL", std::to_string(SIGILL), SIGILL, false},
                      CrashCase{"abort_with_a_handler_before", "abort", SIGABRT, true},
                      CrashCase{"a_fault_with_a_handler_before", "fault", SIGSEGV, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A folder that cannot be made (here a file stands in the way) costs no
// waiting and no memory: lines it cannot take are dropped and counted, and
// standard error says so once. Nor does a worker that falls behind make
// the queue grow: what finds it full is dropped and counted too. Both
// counts are written once lines get through again.
TEST_F(Logging, LinesTheFolderCannotTakeAreDroppedAndCountedAndTheQueueStaysBounded) {
    const fs::path blocker = home_.path() / "blocker";
    std::ofstream(blocker) << "a file where the log folder's parent should be\n";
    ZPLoggingManager manager(blocker / "logs");
    ::testing::internal::CaptureStderr();
    manager.setup();
    auto holder = std::make_shared<test::HoldingSink>();
    auto& sinks = manager.logger()->sinks();
    sinks.insert(sinks.begin(), holder);
    LOG_INFO("held line");
    holder->waitUntilHolding();
    constexpr std::size_t kBeyond = 500;
    for (std::size_t i = 0; i < ZPLoggingManager::kMaximumQueuedLines + kBeyond; ++i) LOG_INFO("line {}", i);
    holder->release();
    manager.logger()->flush();
    const std::size_t written = holder->lines();
    EXPECT_TRUE(manager.sortedLogFilePaths().empty());

    fs::remove(blocker);
    LOG_INFO("the folder works again");
    manager.logger()->flush();
    const std::string terminal = ::testing::internal::GetCapturedStderr();

    // The held line, a full queue, the count of those that found it full.
    EXPECT_EQ(written, 1 + ZPLoggingManager::kMaximumQueuedLines + 1);
    EXPECT_EQ(occurrences(terminal, std::to_string(kBeyond) + " log lines were dropped: more were waiting"),
              1u)
        << terminal;
    EXPECT_EQ(occurrences(terminal, "cannot make the log folder"), 1u) << terminal;
    const auto files = manager.sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const auto lines = linesOf(contentsOf(files[0]));
    ASSERT_EQ(lines.size(), 2u) << contentsOf(files[0]);
    EXPECT_NE(lines[0].find(std::to_string(written) + " log lines were dropped: the log folder"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("the folder works again"), std::string::npos) << lines[1];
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
