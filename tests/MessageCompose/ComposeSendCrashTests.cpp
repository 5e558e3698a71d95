// Send tapped on the compose screen of a process that is killed at a random
// point after the tap, and the application started again until its Outbox
// is empty: a message whose screen had closed reaches the service; whatever
// reaches it is whole (recipient, subject, body as typed); and none goes
// twice unless its send was on its way when the process died.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "support/CrashChild.h"
#include "support/NeritTestSupport.h"

namespace pellam::test {
namespace {

constexpr int kRounds = 30;
constexpr const char* kTo = "sam@pellam.test";
// Characters that markup would change, and a line break.
constexpr const char* kBody = "Dear Sam, a<b & c>d.\nSee you at 5.";

// Where after the tap the kill is drawn: just after the tap (the save under
// way), after the screen closed (the Outbox pass starting), or after the
// send reached the service (its reply on the way).
enum class KillAfter { Tap, Close, Send };
const char* name(KillAfter point) {
    switch (point) {
        case KillAfter::Tap:
            return "tap";
        case KillAfter::Close:
            return "close";
        case KillAfter::Send:
            return "send";
    }
    return "?";
}

class ComposeSendCrashTest : public NeritServiceTest {
  protected:
    pid_t start(const std::vector<std::string>& args) {
        const pid_t pid =
            spawnChildWithSession(PELLAM_COMPOSE_CRASH_CHILD, args, home_->path(), *sessionCookies());
        EXPECT_GT(pid, 0);
        return pid;
    }
    static int wait(pid_t pid) { return waitForChild(pid); }
    static bool exited(pid_t pid, int& status) { return childExited(pid, status); }

    bool marked(const char* name) { return std::filesystem::exists(home_->path() / name); }

    // The sends of one subject the service took, whole or not.
    std::vector<nlohmann::json> sendsOf(const std::string& subject) {
        std::vector<nlohmann::json> out;
        for (const auto& r : service_->requests("SendMessage"))
            if (r.params["message"]["subject"] == subject) out.push_back(r.params["message"]);
        return out;
    }
    int inSent(const std::string& subject) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            int n = 0;
            mailbox.account(kEmail)->folder("Sent")->forEach([&](const testservice::Message& m) {
                if (m.subject != subject) return;
                ++n;
                EXPECT_EQ(m.body, kBody) << "the Sent copy's text";
                ASSERT_EQ(m.to.size(), 1u);
                EXPECT_EQ(m.to[0].email, kTo);
            });
            return n;
        });
    }
};

// A fixed seed from the environment repeats a run; else a fresh one.
std::uint32_t testSeed() {
    if (const char* fixed = std::getenv("PELLAM_COMPOSE_CRASH_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

TEST_F(ComposeSendCrashTest, KilledAfterSendTheMessageIsKeptWholeAndGoesOnceUnlessOnItsWay) {
    const auto seed = testSeed();
    std::mt19937 random(seed);
    std::cout << "random seed " << seed << " (PELLAM_COMPOSE_CRASH_SEED repeats it)\n";
    RecordProperty("seed", std::to_string(seed));

    int closedBeforeKill = 0, neverStored = 0, repeated = 0, finishedUnkilled = 0;
    for (int round = 0; round < kRounds; ++round) {
        char subject[32];
        std::snprintf(subject, sizeof subject, "Compose crash %02d", round);
        const auto point = static_cast<KillAfter>(std::uniform_int_distribution<int>(0, 2)(random));
        // The save takes a few milliseconds after the tap and the screen
        // closes when it is done; the Outbox pass reaches the service some
        // tens of milliseconds later and its round trip takes as long.
        const auto jitter = std::chrono::microseconds(
            point == KillAfter::Tap     ? std::uniform_int_distribution<int>(0, 3'000)(random)
            : point == KillAfter::Close ? std::uniform_int_distribution<int>(0, 45'000)(random)
                                        : std::uniform_int_distribution<int>(0, 15'000)(random));
        SCOPED_TRACE(std::string(subject) + ": killed " + std::to_string(jitter.count()) + " us after the " +
                     name(point));
        std::filesystem::remove(home_->path() / "tapped");
        std::filesystem::remove(home_->path() / "closed");
        const auto sendsBefore = service_->requestCount("SendMessage");

        const pid_t child = start({"compose", kEmail, kTo, subject, kBody});
        ASSERT_GT(child, 0);
        const auto reached = [&] {
            switch (point) {
                case KillAfter::Tap:
                    return marked("tapped");
                case KillAfter::Close:
                    return marked("closed");
                case KillAfter::Send:
                    return service_->requestCount("SendMessage") > sendsBefore;
            }
            return false;
        };
        int status = 0;
        bool finished = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(finished = exited(child, status)) && !reached() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!finished) {
            std::this_thread::sleep_for(jitter);
            kill(child, SIGKILL);
            status = wait(child);
        }
        // The markers the child wrote before it died.
        ASSERT_TRUE(marked("tapped")) << "Send was never tapped (child status " << status << ")";
        const bool closed = marked("closed");
        closedBeforeKill += closed ? 1 : 0;
        int onItsWay = 0;
        if (status == -SIGKILL) {
            // A send the child wrote just before it died may still be in the
            // socket or being served: it is on its way too, so it is counted
            // once the service has taken it.
            for (std::size_t seen = SIZE_MAX; seen != service_->requestCount("SendMessage");) {
                seen = service_->requestCount("SendMessage");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                service_->waitUntilServed("SendMessage", std::chrono::seconds(5));
            }
            onItsWay = static_cast<int>(sendsOf(subject).size());
            // Started again until the Outbox is empty.
            ASSERT_EQ(wait(start({"send", kEmail})), 0) << "the started application sends its Outbox";
        } else {
            ASSERT_EQ(status, 0) << "the child ended before its kill";
            ++finishedUnkilled;
        }

        const auto sends = sendsOf(subject);
        if (closed) {
            EXPECT_GE(sends.size(), 1u) << "the screen closed and the message was lost";
        }
        if (sends.empty()) ++neverStored;
        EXPECT_LE(static_cast<int>(sends.size()) - 1, onItsWay) << "sent again though it was not on its way";
        repeated += std::max(0, static_cast<int>(sends.size()) - 1);
        for (const auto& sent : sends) {
            ASSERT_EQ(sent["to"].size(), 1u);
            EXPECT_EQ(sent["to"][0]["email"], kTo);
            EXPECT_EQ(sent["simplebody"]["text"], kBody);
        }
        EXPECT_EQ(inSent(subject), static_cast<int>(sends.size()));
    }
    std::cout << kRounds << " rounds: " << closedBeforeKill << " closed before the kill, " << neverStored
              << " killed before the message was stored, " << repeated
              << " sends on their way at a kill went again, " << finishedUnkilled
              << " ended before the kill\n";
    RecordProperty("closedBeforeKill", closedBeforeKill);
    RecordProperty("neverStored", neverStored);
    RecordProperty("repeatedInFlightSends", repeated);
}

}  // namespace
}  // namespace pellam::test
