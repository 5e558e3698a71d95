// An Outbox sent by a process that is killed at random points and started
// again until the Outbox is empty: no message may be lost, and none may go
// twice unless its send was on its way when the process died.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "support/NeritTestSupport.h"

extern char** environ;

namespace pellam::test {
namespace {

constexpr int kMessages = 20;

class FolderProcessorCrashTest : public NeritServiceTest {
  protected:
    // Starts the child with the test's home and session.
    pid_t start(const std::vector<std::string>& args) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("PELLAM_HOME=", 0) != 0) environment.push_back(entry);
        }
        const auto cookies = sessionCookies();
        environment.push_back("PELLAM_HOME=" + home_->path().string());
        environment.push_back("PELLAM_TEST_Q=" + cookies->q);
        environment.push_back("PELLAM_TEST_T=" + cookies->t);
        std::vector<std::string> argv = {PELLAM_OUTBOX_CRASH_CHILD};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv, cenv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : environment) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()), 0);
        return pid;
    }

    // The exit status, or -signal.
    static int wait(pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    static bool exited(pid_t pid, int& status) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid) return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return true;
    }

    std::vector<std::string> sentSubjects() {
        std::vector<std::string> out;
        for (const auto& r : service_->requests("SendMessage")) out.push_back(r.params["message"]["subject"]);
        return out;
    }
};

TEST_F(FolderProcessorCrashTest, KilledAtRandomTheOutboxLosesNothingAndRepeatsOnlyWhatWasOnItsWay) {
    ASSERT_EQ(wait(start({"seed", kEmail, std::to_string(kMessages)})), 0);

    const auto seed = std::random_device{}();
    std::mt19937 random(seed);
    std::cout << "random seed " << seed << "\n";

    std::map<std::string, int> allowedRepeats;  // subject -> sends that were on their way at a kill
    int kills = 0, status = 0;
    bool done = false;
    for (int run = 0; run < 40 && !done; ++run) {
        const auto before = service_->requestCount("SendMessage");
        const pid_t child = start({"send", kEmail});
        ASSERT_GT(child, 0);
        // Kill once the service has seen a few more sends, plus some jitter
        // so that the kill lands anywhere in the send's round trip; after a
        // handful of kills, let the child finish.
        if (kills < 8) {
            const auto target = before + std::uniform_int_distribution<std::size_t>(1, 4)(random);
            if (service_->waitForRequests("SendMessage", target, std::chrono::seconds(60))) {
                std::this_thread::sleep_for(
                    std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30'000)(random)));
                if (!exited(child, status)) {
                    kill(child, SIGKILL);
                    ASSERT_EQ(wait(child), -SIGKILL);
                    ++kills;
                    const auto sent = sentSubjects();
                    if (sent.size() > before) ++allowedRepeats[sent.back()];
                    continue;
                }
                done = status == 0;
                ASSERT_EQ(status, 0);
                continue;
            }
        }
        status = wait(child);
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
    std::cout << kills << " kills; " << repeated << " sends were on their way at a kill and went again\n";
    RecordProperty("kills", kills);
    RecordProperty("repeatedInFlightSends", repeated);
    EXPECT_EQ(sends.size(), static_cast<std::size_t>(kMessages));
}

}  // namespace
}  // namespace pellam::test
