// A process killed in the middle of saving leaves a sound store in which
// every save is there whole or not at all.
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "CrashModel.h"
#include "StoreTestSupport.h"

// POSIX leaves it to the program to declare this; it is handed on so that the writer gets the
// test's environment.
extern char** environ;

namespace pellam::store::test {
namespace {

// Gives exactly ok for a sound file. Each problem found adds a row's text, and a file that cannot
// be opened gives an empty string, so both differ from ok.
std::string integrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

// Starts the writer, lets it complete `saves` saves, then kills it after a
// random pause so that the kill lands anywhere in the next save.
void runAndKill(const std::string& path, int saves, std::mt19937& rng) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The writer's standard output becomes the pipe, on which one byte stands for one finished
    // save.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string exe = PELLAM_STORE_CRASH_WRITER;
    char* argv[] = {exe.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end open, read would never report the end if the writer
    // died early, and the loop below would hang.
    close(fds[1]);
    int seen = 0;
    char byte;
    while (seen < saves && read(fds[0], &byte, 1) == 1) ++seen;
    EXPECT_EQ(seen, saves) << "the writer stopped on its own";
    // Not a wait for anything: a random offset into the save that follows.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the process is gone, and its locks with it, before the caller opens the file.
    waitpid(pid, &status, 0);
    close(fds[0]);
}

TEST(CrashSafety, EverySaveIsWhollyPresentOrAbsentAfterSigkill) {
    TempDir dir;
    const std::string path = dir.file("Crash.sqlite");
    const std::uint64_t seed = testSeed();
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    // The rounds share one file, so each later writer goes on from what a killed one left, and the
    // saves add up.
    for (int round = 0; round < 8; ++round) {
        runAndKill(path, std::uniform_int_distribution<int>(1, 12)(rng), rng);
        ASSERT_EQ(integrityCheck(path), "ok") << "round " << round;

        auto coordinator = Coordinator::open(path, crashModel());
        ASSERT_TRUE(coordinator.ok()) << coordinator.error().description;
        auto ctx = Context::create(ConcurrencyType::PrivateQueue, *coordinator);
        ctx->performAndWait([&] {
            auto counters = ctx->fetch(FetchRequest("Counter"));
            ASSERT_TRUE(counters.ok());
            ASSERT_EQ(counters->size(), 1u);
            // A counter without a value becomes -1, which no number of batches equals.
            std::int64_t saves = counters->front()->integerValue("saves").value_or(-1);
            FetchRequest byNumber("Batch");
            byNumber.sortDescriptors = {{"number", true}};
            auto batches = ctx->fetch(byNumber);
            ASSERT_TRUE(batches.ok());
            // Compared with the stored counter and not with the bytes seen: the writer goes on
            // until the kill, so further saves may have been completed.
            ASSERT_EQ(static_cast<std::int64_t>(batches->size()), saves) << "round " << round;
            for (std::int64_t i = 0; i < saves; ++i) {
                EXPECT_EQ((*batches)[i]->integerValue("number"), i);
                EXPECT_EQ((*batches)[i]->toMany("items").size(), static_cast<std::size_t>(kItemsPerBatch));
            }
            auto items = ctx->count(FetchRequest("Item"));
            ASSERT_TRUE(items.ok());
            // Catches items that belong to no batch, which the loop above cannot see: 7 saves must
            // give 140 items in all.
            EXPECT_EQ(*items, static_cast<std::size_t>(saves * kItemsPerBatch));
        });
    }
}

}  // namespace
}  // namespace pellam::store::test
