// An Outbox sent by a process that is killed at random points, its store's
// disk filling up at random points, and started again until the Outbox is
// empty: no message may be lost, and none may go twice unless its send was on
// its way when the process died.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "support/CrashChild.h"
#include "support/NeritTestSupport.h"

namespace pellam::test {
namespace {

constexpr int kMessages = 20;

class FolderProcessorCrashTest : public NeritServiceTest {
  protected:
    // Starts the child with the test's home and session, and `extra`
    // environment entries.
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
        const pid_t pid =
            spawnChildWithSession(PELLAM_OUTBOX_CRASH_CHILD, args, home_->path(), *sessionCookies(), extra);
        EXPECT_GT(pid, 0);
        return pid;
    }
    static int wait(pid_t pid) { return waitForChild(pid); }
    static bool exited(pid_t pid, int& status) { return childExited(pid, status); }

    std::vector<std::string> sentSubjects() {
        std::vector<std::string> out;
        for (const auto& r : service_->requests("SendMessage")) out.push_back(r.params["message"]["subject"]);
        return out;
    }
};

// A fixed seed from the environment repeats a run; else a fresh one.
std::uint32_t testSeed() {
    if (const char* fixed = std::getenv("PELLAM_OUTBOX_CRASH_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

TEST_F(FolderProcessorCrashTest, KilledAtRandomTheOutboxLosesNothingAndRepeatsOnlyWhatWasOnItsWay) {
    ASSERT_EQ(wait(start({"seed", kEmail, std::to_string(kMessages)})), 0);

    const auto seed = testSeed();
    std::mt19937 random(seed);
    std::cout << "random seed " << seed << " (PELLAM_OUTBOX_CRASH_SEED repeats it)\n";
    RecordProperty("seed", std::to_string(seed));

    std::map<std::string, int> allowedRepeats;  // subject -> sends that were on their way at a kill
    int kills = 0;
    bool done = false;
    int fullDisks = 0;
    for (int run = 0; run < 40 && !done; ++run) {
        const auto before = service_->requestCount("SendMessage");
        // About every other run to be killed fills its disk at a drawn store
        // write; its sends stop there, so its kill comes at a drawn moment.
        const bool fullDisk = kills < 8 && std::bernoulli_distribution(0.5)(random);
        std::vector<std::string> extra;
        if (fullDisk) {
            ++fullDisks;
            extra.push_back("PELLAM_TEST_FULL_DISK_AT=" +
                            std::to_string(std::uniform_int_distribution<int>(1, 40)(random)));
        }
        const pid_t child = start({"send", kEmail}, extra);
        ASSERT_GT(child, 0);
        int status = 0;
        bool finished = false;
        // Kill once the service has seen a few more sends, plus some jitter
        // so that the kill lands anywhere in the send's round trip; after a
        // handful of kills, let the child finish. A child that empties its
        // Outbox before the drawn point has finished its run.
        if (kills < 8) {
            const auto target = before + std::uniform_int_distribution<std::size_t>(1, 4)(random);
            const auto jitter =
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30'000)(random));
            const auto deadline =
                std::chrono::steady_clock::now() +
                (fullDisk ? std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1500)(random))
                          : std::chrono::milliseconds(60'000));
            bool reached = false;
            while (!(finished = exited(child, status)) && std::chrono::steady_clock::now() < deadline)
                if ((reached =
                         service_->waitForRequests("SendMessage", target, std::chrono::milliseconds(20))))
                    break;
            if (reached || (fullDisk && !finished)) {
                std::this_thread::sleep_for(jitter);
                kill(child, SIGKILL);
                status = wait(child);
                finished = true;
                if (status == -SIGKILL) {
                    ++kills;
                    // A send the child wrote just before it died may still be
                    // in the socket or being served: it is on its way too, so
                    // it is counted once the service has taken it.
                    for (std::size_t seen = SIZE_MAX; seen != service_->requestCount("SendMessage");) {
                        seen = service_->requestCount("SendMessage");
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        service_->waitUntilServed("SendMessage", std::chrono::seconds(5));
                    }
                    const auto sent = sentSubjects();
                    if (sent.size() > before) ++allowedRepeats[sent.back()];
                    continue;
                }
            }
        }
        if (!finished) status = wait(child);
        ASSERT_EQ(status, 0) << "the child sends its whole Outbox";
        done = true;
    }
    ASSERT_TRUE(done);

    std::map<std::string, int> sends;
    for (const auto& subject : sentSubjects()) ++sends[subject];
    int repeated = 0;
    for (int i = 0; i < kMessages; ++i) {
        char subject[32];
        std::snprintf(subject, sizeof subject, "crash %02d", i);
        SCOPED_TRACE(subject);
        ASSERT_GE(sends[subject], 1) << "lost";
        EXPECT_LE(sends[subject] - 1, allowedRepeats[subject]) << "sent again though it was not on its way";
        repeated += sends[subject] - 1;
    }
    std::cout << kills << " kills, " << fullDisks << " runs with a full disk; " << repeated
              << " sends were on their way at a kill and went again\n";
    RecordProperty("kills", kills);
    RecordProperty("fullDisks", fullDisks);
    RecordProperty("repeatedInFlightSends", repeated);
    EXPECT_EQ(sends.size(), static_cast<std::size_t>(kMessages));
}

// A message handed to the saver while a send is stalled is in the store at
// once: a kill before the send's reply loses nothing.
TEST_F(FolderProcessorCrashTest, AMessageSentDuringAStalledSendSurvivesAKill) {
    ASSERT_EQ(wait(start({"seed", kEmail, "1"})), 0);
    service_->injectFault("SendMessage", testservice::Fault::held());
    const pid_t child = start({"send-and-save", kEmail, "saved meanwhile"});
    ASSERT_GT(child, 0);
    const bool stalled = service_->waitForRequests("SendMessage", 1, std::chrono::seconds(60));
    const auto marker = home_->path() / "saved";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stalled && !std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool saved = std::filesystem::exists(marker);
    kill(child, SIGKILL);
    const int status = wait(child);
    service_->releaseHeld();
    ASSERT_TRUE(stalled);
    EXPECT_TRUE(saved) << "the saver waited for the stalled send";
    EXPECT_EQ(status, -SIGKILL);

    ASSERT_EQ(wait(start({"send", kEmail})), 0);
    std::map<std::string, int> sends;
    for (const auto& subject : sentSubjects()) ++sends[subject];
    EXPECT_EQ(sends["saved meanwhile"], 1) << "lost, or sent twice";
    EXPECT_GE(sends["crash 00"], 1);
    EXPECT_LE(sends["crash 00"], 2) << "only the stalled send may go again";
}

}  // namespace
}  // namespace pellam::test
