// The update manager against the loopback update-feed double, on the
// dispatch clock a test moves: when a check goes out, what the query
// carries, what each kind of reply leaves behind, the alerts and where
// their buttons lead, and how usage time is counted.
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "UpdateFeedService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/TestDriver.h"
#include "support/TempHome.h"
#include "updatechecker/BWTolvekManager.h"

namespace pellam::updatechecker {
namespace {

using nlohmann::json;
using testservice::UpdateFeedAnswer;
using namespace std::chrono_literals;

// Serves both as the running bundle's identifier and as the one given to setAppIdentifier(), and
// it ends up in the feed's path and in the release page's address.
constexpr const char* kAppId = "com.pellam.Pellam";

// Supplies the device identifier for the query and counts the connection callbacks. The counters
// only go up, so a test that compares them sets them back to zero right before the check it means.
class RecordingDelegate : public BWTolvekManagerDelegate {
  public:
    std::optional<std::string> customDeviceIdentifier() override { return udid; }
    void connectionOpened() override { ++opened; }
    void connectionClosed() override { ++closed; }
    std::optional<std::string> udid;
    int opened = 0;
    int closed = 0;
};

// Sets everything a valid record needs, with one string for both versions, so that a test has to
// name only the version it cares about.
json release(const std::string& version, bool mandatory = false) {
    return {{"title", "Pellam"},  {"version", version}, {"shortversion", version}, {"notes", "<p>n</p>"},
            {"timestamp", 1.7e9}, {"appsize", 1000},    {"mandatory", mandatory}};
}

// A copy of what an alert shows, which can still be examined after the alert has been answered and
// is gone.
struct AlertSeen {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    int tag = 0;
};

// The order of the members matters. home_ comes first and so outlives the rest, and manager_ comes
// last and goes before everything it uses.
class ManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The double has to run before servicesJson() is asked, since that describes how to reach
        // it.
        feed_.start();
        // The temporary stream closes at the end of the statement, so the reload that follows
        // finds the complete file. The host settings are shared by the whole process, which is why
        // they have to be read again.
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << feed_.servicesJson().dump();
        net::ServiceHosts::reload();
        opener_ = std::make_shared<ui::RecordingUrlOpener>();
        ui::Application::sharedApplication().setUrlOpener(opener_);
        // The defaults describe a running build 1.0 that does not come from the store. A test that
        // needs another build changes the field before it calls make() or started().
        environment_.appStoreEnvironment = false;
        environment_.bundleIdentifier = kAppId;
        environment_.bundleVersion = "1.0";
        environment_.shortVersion = "1.0";
        environment_.bundleName = "Pellam";
        environment_.systemVersion = "6.1.0";
        environment_.devicePlatform = "x86_64";
        environment_.preferredLocalization = "en";
        // The test keeps its own pointer to this source, so it can change the network's state
        // under a running manager.
        environment_.reachability = network_;
    }
    void TearDown() override {
        // The manager goes first, so that no new check can start. Held replies are let go before
        // the double stops, and what is still queued runs before the application's state is
        // cleared.
        manager_.reset();
        feed_.release();
        feed_.stop();
        driver_.drain();
        ui::Application::sharedApplication().reset();
        net::ServiceHosts::reload();
    }

    BWTolvekManager& make() {
        // A second call plays the next start of the application: the stored defaults stay, the
        // manager is new. The old manager is destroyed by the assignment, so a reference from an
        // earlier make() or started() may not be used afterwards.
        manager_ = std::make_unique<BWTolvekManager>(environment_);
        manager_->setDelegate(delegate_);
        return *manager_;
    }
    // A manager started on the double's feed, its start-up check over.
    BWTolvekManager& started() {
        // The delegate is in place before the identifier is set, because the check that follows
        // asks it for the device identifier.
        make();
        manager_->setAppIdentifier(kAppId);
        settle();
        return *manager_;
    }

    bool waitFor(const std::function<bool()>& done) {
        // The limit runs on the real steady clock. Moving the dispatch clock with advance()
        // neither shortens nor extends the wait.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < limit) {
            // Replies are worked off on the queue that drain() runs. Sleeping alone would leave
            // that work undone, and the condition might not come true.
            driver_.drain();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // Runs what is queued and lets a check under way end.
    void settle() {
        // The first drain lets a queued start-up check begin; without it, the wait below could
        // find no check in progress and return too early. The last one runs what the end of the
        // check has queued.
        driver_.drain();
        // A failed ASSERT leaves only this helper and not the test that called it, so the test
        // goes on with the failure recorded.
        ASSERT_TRUE(waitFor([this] { return !manager_->isCheckInProgress(); })) << "the check never ended";
        driver_.drain();
    }
    // One check as the user or the application starts it; how many requests
    // it sent.
    std::size_t check(bool feedback) {
        // Counting the difference lets tests call this repeatedly without clearing the records. A
        // result of 0 means that the manager declined to check.
        const std::size_t before = feed_.requests().size();
        if (feedback) {
            manager_->checkForUpdateShowFeedback(true);
        } else {
            manager_->checkForUpdate();
        }
        settle();
        return feed_.requests().size() - before;
    }

    static std::vector<AlertSeen> alerts() {
        std::vector<AlertSeen> seen;
        // The queue of alerts belongs to the process and not to one manager, so alerts of a
        // replaced manager would be listed as well.
        for (const auto& alert : ui::AlertView::queuedAlerts()) {
            AlertSeen entry{alert->title(), alert->message(), {}, alert->tag()};
            for (int i = 0; i < alert->numberOfButtons(); ++i)
                entry.buttons.push_back(alert->buttonTitleAtIndex(i));
            seen.push_back(entry);
        }
        return seen;
    }
    static std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (const auto& alert : alerts()) titles.push_back(alert.title);
        return titles;
    }
    // Answering one alert can bring up the next, so the queue is run before each tap. A tap that
    // finds nothing ends the loop, which could otherwise go round for ever. Button 0 is "Ignore"
    // on the plain alert but "Install" on a mandatory one, so this can open the release page.
    void answerAlerts() {
        while (ui::AlertView::visibleAlert() || !ui::AlertView::queuedAlerts().empty()) {
            driver_.drain();
            if (!driver_.tapAlertButton(0)) break;
        }
    }

    UserDefaults& defaults() { return UserDefaults::standard(); }
    // feedURL() ends with a slash, so the path is joined without one.
    std::string releasePage() const { return feed_.feedURL() + "apps/" + kAppId; }

    test::TempHome home_;
    ui::TestDriver driver_;
    testservice::UpdateFeedService feed_;
    std::shared_ptr<ui::RecordingUrlOpener> opener_;
    std::shared_ptr<net::ManualReachabilitySource> network_ =
        std::make_shared<net::ManualReachabilitySource>();
    // Shared with the manager, so a test can change the identifier or read the counters while a
    // check runs.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    BWTolvekEnvironment environment_;
    std::unique_ptr<BWTolvekManager> manager_;
};

// ---- settings -------------------------------------------------------------------

TEST_F(ManagerTest, AFreshInstallSendsNothingAboutTheUserAndTakesOnlyHigherVersionsAsUpdates) {
    BWTolvekManager& manager = make();
    EXPECT_FALSE(manager.doesUserAllowsSendUserData());
    EXPECT_FALSE(manager.doesUserAllowsSendUsageTime());
    EXPECT_FALSE(manager.canSendUserData());
    EXPECT_FALSE(manager.canSendUsageTime());
    EXPECT_EQ(defaults().integerForKey(kTolvekAllowUserSettingKey), 0);
    EXPECT_EQ(defaults().integerForKey(kTolvekAllowUsageSettingKey), 0);
    // By default a feed version has to be higher than the running one to count as an update.
    // Merely being different is not enough.
    EXPECT_EQ(manager.compareVersionType(), kTolvekCompareVersionHigher);
    EXPECT_EQ(manager.updateSetting(), kTolvekCheckOnStartup);
    EXPECT_EQ(defaults().integerForKey(kTolvekAutoUpdateSettingKey), 0);
    EXPECT_TRUE(manager.isCheckForUpdateOnLaunch());
    EXPECT_FALSE(manager.isCheckInProgress());
    ASSERT_EQ(manager.apps().size(), 1u) << "the running build stands in for the feed";
    EXPECT_EQ(manager.app().version, "1.0");

    // Choices stored before count; the host may still take the choice away.
    manager.setUserAllowsSendUserData(true);
    // The choices go into the stored defaults, and that is how the second manager below comes to
    // know them.
    manager.setUserAllowsSendUsageTime(true);
    EXPECT_EQ(defaults().integerForKey(kTolvekAllowUserSettingKey), 1);
    BWTolvekManager& again = make();
    EXPECT_TRUE(again.doesUserAllowsSendUserData());
    EXPECT_TRUE(again.canSendUserData());
    EXPECT_TRUE(again.canSendUsageTime());
    // Sending needs the user's stored consent and the host's permission together, so taking away
    // the host's alone stops it.
    again.setSendUserData(false);
    EXPECT_FALSE(again.canSendUserData());

    // The valid settings are 0, 1 and 2, and these are the nearest values outside. The daily
    // setting is stored first so that the fall to 0 is a real change and not a leftover.
    for (int bad : {3, -1}) {
        again.setUpdateSetting(kTolvekCheckDaily);
        again.setUpdateSetting(bad);
        EXPECT_EQ(again.updateSetting(), 0) << bad;
        EXPECT_EQ(defaults().integerForKey(kTolvekAutoUpdateSettingKey), 0) << bad;
    }
    again.setUpdateURL("https://updates.pellam.test/base");
    // The slash is added so that a path can simply be appended to the URL.
    EXPECT_EQ(again.updateURL(), "https://updates.pellam.test/base/");
}

// ---- when a check goes out ------------------------------------------------------

TEST_F(ManagerTest, ChecksGoOutByTheUpdateSettingAndTheTimeSinceTheLastCheck) {
    struct Case {
        int setting;
        std::chrono::hours since;
        std::size_t requests;
    };
    // Setting 0 checks whenever asked, 1 only once a full day has passed, and 2 not at all by
    // itself. The daily limit is inclusive: 23 hours are too few and exactly 24 are enough.
    const Case cases[] = {
        {0, 23h, 1}, {0, 24h, 1}, {1, 23h, 0}, {1, 24h, 1}, {2, 23h, 0}, {2, 24h, 0},
    };
    for (const Case& c : cases) {
        BWTolvekManager& manager = make();
        manager.setUpdateURL(feed_.feedURL());
        manager.setUpdateSetting(c.setting);
        // Has to come before settle() runs the queued start-up check. With the last check set to
        // now, the daily setting skips that check, and the interval under test is exactly the one
        // advanced below.
        manager.setLastCheck(dispatch::Clock::wallNow());
        settle();  // the start-up check, by the same rules
        dispatch::Clock::advance(c.since);
        EXPECT_EQ(check(false), c.requests) << "setting " << c.setting << ", " << c.since.count() << " h";
        EXPECT_FALSE(manager.isCheckInProgress());
    }
}

TEST_F(ManagerTest, AStoreBuildChecksOnlyWithAnAlternativeInstallURLAndThenWeekly) {
    // Has to be set before make(), which hands the environment to the manager.
    environment_.appStoreEnvironment = true;
    BWTolvekManager& manager = make();
    manager.setUpdateURL(feed_.feedURL());
    // Consent is given on purpose. The missing app_version at the end is then due to the store
    // build and not to the user's choice.
    manager.setUserAllowsSendUserData(true);
    settle();
    EXPECT_EQ(feed_.requests().size(), 0u) << "a store build starts no check by itself";
    EXPECT_EQ(check(true), 0u) << "nor one the host asks for";

    manager.setAlternativeInstallURL("https://example.pellam.test/get");
    manager.setUseAlternativeInstallURL(true);
    manager.setLastCheck(dispatch::Clock::wallNow());
    // The refused check after 6 days leaves the last check's date as it was. The day added
    // afterwards therefore makes 7 days in all, not 1.
    dispatch::Clock::advance(6 * 24h);
    EXPECT_EQ(check(true), 0u) << "6 days";
    dispatch::Clock::advance(24h);
    ASSERT_EQ(check(true), 1u) << "7 days";
    EXPECT_FALSE(feed_.requests().back().value("app_version")) << "a store build sends no user data";
}

TEST_F(ManagerTest, ASecondCheckWhileOneRunsDoesNothing) {
    BWTolvekManager& manager = started();
    feed_.clearRequests();
    // The reply is held so that the first check is certainly still running when the second is
    // asked for.
    feed_.hold();
    manager.checkForUpdate();
    // Once the double has the request, the check is under way beyond doubt.
    ASSERT_TRUE(feed_.waitForRequests(1, 10s));
    EXPECT_TRUE(manager.isCheckInProgress());
    manager.checkForUpdateShowFeedback(true);
    feed_.release();
    settle();
    EXPECT_EQ(feed_.requests().size(), 1u);
}

TEST_F(ManagerTest, TheNetworkComingBackStartsACheck) {
    // Set before the manager starts, so that the later change to Wi-Fi is a step from no network
    // to a network.
    network_->setStatus(net::NetworkStatus::NotReachable);
    BWTolvekManager& manager = started();
    // Taken after the start-up, so the test does not depend on whether a check went out while the
    // network was down.
    const std::size_t before = feed_.requests().size();
    network_->setStatus(net::NetworkStatus::ReachableViaWiFi);
    // Both conditions are needed: the double records a request when it arrives, which is before
    // the manager has dealt with the reply.
    ASSERT_TRUE(
        waitFor([&] { return feed_.requests().size() == before + 1 && !manager.isCheckInProgress(); }));
    network_->setStatus(net::NetworkStatus::ReachableViaCellular);  // still reachable: no new check
    settle();
    EXPECT_EQ(feed_.requests().size(), before + 1);
}

// ---- the query ---------------------------------------------------------------------

TEST_F(ManagerTest, TheQueryCarriesUserDataOnlyWhenTheUserAllowsIt) {
    // Unencoded, the "&" would begin a new key and the "#" would cut off the rest of the query.
    delegate_->udid = "dev&ice#1";
    started();
    ASSERT_EQ(feed_.requests().size(), 1u);
    const auto fresh = feed_.requests().back();
    EXPECT_EQ(fresh.problem, "") << "the double took the request as the client's";
    EXPECT_EQ(fresh.path, std::string("/api/2/apps/") + kAppId);
    // The identifier of the device goes out even without consent. What consent adds is the group
    // that begins with app_version.
    EXPECT_EQ(fresh.queryKeys(), (std::vector<std::string>{"format", "udid", "sdk", "sdk_version"}));
    EXPECT_EQ(fresh.value("udid"), "dev&ice#1");
    EXPECT_EQ(fresh.header("User-Agent"), "Tolvek/iOS");
    EXPECT_FALSE(fresh.header("Cookie"));
    EXPECT_TRUE(fresh.gzipped) << "the feed came gzip-encoded and was read";
    EXPECT_EQ(manager_->app().version, "1.2");

    // A user who allowed both, with 61 s of use and a known first start, in a
    // locale of other digits and another calendar.
    defaults().setInteger(1, kTolvekAllowUserSettingKey);
    // Written straight into the defaults, as an earlier run would have left them, before the next
    // manager is made.
    defaults().setInteger(1, kTolvekAllowUsageSettingKey);
    // Has to equal the running bundle version. For any other version the manager would take this
    // as a new build and start the usage time again from zero.
    defaults().setString("1.0", kUsageTimeForVersionStringKey);
    // 61 seconds are just over one minute, so they are sent as two whole minutes, 120 seconds.
    defaults().setDouble(61, kUsageTimeOfCurrentVersionKey);
    // The number counts seconds from the start of 2001 and not from 1970. At 11:00 UTC the
    // calendar day is the same from UTC-11 to UTC+12, so the expected date holds in those time
    // zones.
    defaults().setDouble(384'174'000, kDateOfVersionInstallationKey);  // 2013-03-05 11:00 UTC
    // The default locale belongs to the whole process, so it is saved here and put back before the
    // assertions begin.
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("ar_SA"), status);
    // The request has to be built while the Arabic locale is set. This shows that the date goes
    // out in Latin digits and the Gregorian calendar regardless of the user's region.
    make().setAppIdentifier(kAppId);
    settle();
    icu::Locale::setDefault(before, status);
    const auto full = feed_.requests().back();
    EXPECT_EQ(full.problem, "");
    EXPECT_EQ(full.queryKeys(),
              (std::vector<std::string>{"format", "udid", "sdk", "sdk_version", "app_version", "os",
                                        "os_version", "device", "lang", "first_start_at", "usage_time"}));
    EXPECT_EQ(full.value("app_version"), "1.0");
    EXPECT_EQ(full.value("os"), "iOS");
    EXPECT_EQ(full.value("device"), "x86_64");
    EXPECT_EQ(full.value("lang"), "en");
    // The month comes first: this is 5 March and not 3 May.
    EXPECT_EQ(full.value("first_start_at"), "03/05/2013");
    EXPECT_EQ(full.value("usage_time"), "120") << "rounded up to whole minutes";

    // Withdrawing consent takes effect on the running manager with its next check. The two
    // consents are separate, so the first start, which belongs to the user data, still goes out.
    manager_->setUserAllowsSendUsageTime(false);
    manager_->checkForUpdate();
    settle();
    EXPECT_FALSE(feed_.requests().back().value("usage_time"));
    EXPECT_TRUE(feed_.requests().back().value("first_start_at"));
}

// ---- replies -------------------------------------------------------------------------

TEST_F(ManagerTest, EachKindOfReplyEndsTheCheckAndLeavesTheFeedAsItShould) {
    struct Case {
        const char* what;
        UpdateFeedAnswer answer;
        std::vector<std::string> feedbackAlerts;  // titles, for a check the user asked for
        std::string firstAlertMessage;            // "" to skip
        std::optional<std::string> newest;        // version of app() afterwards
        bool renewsLastCheck;
    };
    // The running build is 1.0, so 1.1 is the one update here, and neither release is mandatory.
    const json feed = json::array({release("1.1"), release("1.0")});
    const Case cases[] = {
        {"gzip feed", UpdateFeedAnswer::releases(feed, true), {"Update Available"}, "", "1.1", true},
        {"plain feed", UpdateFeedAnswer::releases(feed, false), {"Update Available"}, "", "1.1", true},
        {"404",
         UpdateFeedAnswer::httpStatus(404),
         {"Error"},
         "Tolvek API received HTTP Status Code 404",
         "1.0",
         false},
        {"empty", UpdateFeedAnswer::text(""), {"Error"}, "Server returned an empty response.", "1.0", false},
        {"not JSON", UpdateFeedAnswer::nonJson(), {"Error"}, "", "1.0", false},
        {"an object",
         UpdateFeedAnswer::text(R"({"a":1})"),
         {"Error"},
         "Invalid data received from server.",
         "1.0",
         false},
        {"[]", UpdateFeedAnswer::text("[]"), {"Error"}, "Server returned empty response.", "1.0", false},
        {"only invalid",
         UpdateFeedAnswer::releases(json::array({{{"title", "x"}}, release("")})),
         {"Error"},
         "Invalid data received from server.",
         "1.0",
         false},
        {"302", UpdateFeedAnswer::redirect(302), {"Error"}, "", "1.0", false},
    };
    for (const Case& c : cases) {
        // Each reply is tried both ways, because a failure is told only to a user who asked, while
        // an update found is announced in either case.
        for (bool feedback : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (feedback ? ", asked by the user" : ", automatic"));
            // A daily check, last done now, with nothing cached: the start-up
            // check waits, and a day later the check under test goes out.
            defaults().removeObjectForKey(kArrayOfLastTolvekCheckKey);
            defaults().setInteger(kTolvekCheckDaily, kTolvekAutoUpdateSettingKey);
            defaults().setDate(dispatch::Clock::wallNow(), kDateOfLastTolvekCheckKey);
            BWTolvekManager& manager = make();
            manager.setUpdateURL(feed_.feedURL());
            settle();
            dispatch::Clock::advance(24h);
            // The cached list was removed above, so the new manager has no update to announce
            // before the check.
            ASSERT_TRUE(alerts().empty());
            feed_.setAnswer(c.answer);
            // Read after the clock was moved, and before the check, so that any change can only
            // come from the reply.
            const Date before = manager.lastCheck();
            delegate_->opened = delegate_->closed = 0;
            ASSERT_EQ(check(feedback), 1u);

            EXPECT_FALSE(manager.isCheckInProgress());
            EXPECT_FALSE(manager.urlConnection());
            // With nothing cached, a failed check leaves the running build as the only record,
            // which is why the failing cases expect 1.0.
            EXPECT_EQ(manager.app().version, c.newest);
            EXPECT_EQ(manager.isUpdateAvailable(), c.newest == "1.1");
            EXPECT_EQ(manager.lastCheck() != before, c.renewsLastCheck);
            EXPECT_EQ(delegate_->closed, 1);
            // A redirect reports the connection as opened twice although only one request went
            // out, so this counter is no count of requests. The closing is reported once in both
            // cases.
            EXPECT_EQ(delegate_->opened, c.answer.kind == UpdateFeedAnswer::Kind::Redirect ? 2 : 1);
            const auto seen = alerts();
            if (feedback || c.newest == "1.1") {
                EXPECT_EQ(alertTitles(), c.feedbackAlerts);
                if (!c.firstAlertMessage.empty() && !seen.empty()) {
                    EXPECT_EQ(seen[0].message, c.firstAlertMessage);
                }
            } else {
                EXPECT_TRUE(seen.empty()) << seen.front().message;
            }
            // An alert left open would appear at the start of the next round, where none is
            // expected.
            answerAlerts();
            // A reply that renewed the last check makes the next daily check
            // wait; any other leaves it due.
            feed_.setAnswer(UpdateFeedAnswer::releases(feed));
            // No time passes before this call. After a good reply the last check is now, so the
            // daily check waits; after a failure it is still a day old, so the check goes out at
            // once.
            EXPECT_EQ(check(false), c.renewsLastCheck ? 0u : 1u) << "the next check";
            answerAlerts();
        }
    }
    EXPECT_EQ(feed_.movedReached(), 0) << "the redirect was never followed";
}

// A hostile or broken server holds neither a check nor the memory: a small
// reply that decodes to far more than any feed, one that trickles in a byte
// at a time for ever (each byte well within the request's idle time-out)
// and one nested too deeply to take apart each end the check with its
// failure, and the next check goes out and reads the feed.
TEST_F(ManagerTest, AHostileReplyEndsTheCheckWithItsFailureAndTheNextCheckRuns) {
    struct Case {
        const char* what;
        UpdateFeedAnswer answer;
        std::string told;  // part of the error alert's message
        // The whole check's time: the trickle is ended by it; the others
        // end sooner by themselves and keep the product's own, since a
        // loaded machine can take seconds over the TLS handshake alone.
        std::chrono::milliseconds deadline = kTolvekCheckDeadline;
    };
    // At one byte every 200 ms, 10 seconds let about 50 bytes through, so the total deadline has
    // to end the trickle. The nested text has as many closing brackets as opening ones: it is
    // well-formed JSON of 200,000 bytes, refused for its depth alone.
    const Case cases[] = {
        {"a gzip bomb", UpdateFeedAnswer::gzipBomb(64 * 1024 * 1024), "is too large"},
        {"a trickle", UpdateFeedAnswer::trickle(200ms), "timed out", 10s},
        {"nested 100,000 deep", UpdateFeedAnswer::text(std::string(100'000, '[') + std::string(100'000, ']')),
         "nests deeper than 64 levels"},
    };
    const json feed = json::array({release("1.1"), release("1.0")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before make(), which passes it on. The trickle's 10 seconds stay below the 20 that
        // waitFor() allows, so the check ends by its own deadline first.
        environment_.checkDeadline = c.deadline;
        // Removes the 1.1 that the previous round's good reply left behind; otherwise app() would
        // not be the running build after the failure.
        defaults().removeObjectForKey(kArrayOfLastTolvekCheckKey);
        BWTolvekManager& manager = make();
        // No check at start-up; then every check goes out.
        manager.setUpdateSetting(kTolvekCheckManually);
        manager.setUpdateURL(feed_.feedURL());
        settle();
        // Setting 0 has no waiting time, so both the check under test and the one after it go out
        // without moving the clock.
        manager.setUpdateSetting(kTolvekCheckOnStartup);
        feed_.setAnswer(c.answer);
        ASSERT_EQ(check(true), 1u);
        EXPECT_FALSE(manager.isCheckInProgress());
        EXPECT_EQ(manager.app().version, "1.0") << "the running build only";
        const auto seen = alerts();
        // Has to stop the test on failure, since seen[0] is read next.
        ASSERT_EQ(alertTitles(), std::vector<std::string>{"Error"});
        EXPECT_NE(seen[0].message.find(c.told), std::string::npos) << seen[0].message;
        answerAlerts();

        feed_.setAnswer(UpdateFeedAnswer::releases(feed));
        // The same manager is used on purpose: the failed check must not have left it in a state
        // that blocks further ones.
        EXPECT_EQ(check(false), 1u) << "the next check";
        EXPECT_EQ(manager.app().version, "1.1");
        answerAlerts();
    }
}

TEST_F(ManagerTest, TheFeedIsKeptForTheNextStart) {
    started();
    ASSERT_EQ(manager_->apps().size(), 3u);
    answerAlerts();
    // A copy, because the make() below destroys the manager that holds the list.
    const std::vector<BWApp> kept = manager_->apps();
    feed_.setAnswer(UpdateFeedAnswer::httpStatus(500));
    BWTolvekManager& next = make();
    // No check has been run on the new manager, so its list can only come from what the first one
    // stored.
    EXPECT_EQ(next.apps(), kept);
    EXPECT_TRUE(next.isUpdateAvailable());
    EXPECT_EQ(next.app().version, "1.2");
}

// ---- alerts -------------------------------------------------------------------------

TEST_F(ManagerTest, AMandatoryReleaseAsksOnlyToInstallWhichOpensTheReleasePage) {
    BWTolvekManager& manager = started();  // the fixture: 1.2, 1.1 mandatory, 1.0; running 1.0
    // The running build is 1.0 and the mandatory release is 1.1. The alert names 1.2, the newest,
    // but must be obeyed all the same: a mandatory release between the two is enough.
    EXPECT_TRUE(manager.hasNewerMandatoryVersion());
    auto seen = alerts();
    ASSERT_EQ(seen.size(), 1u) << "one alert";
    EXPECT_EQ(seen[0].tag, kTolvekMandatoryUpdateAlertTag);
    EXPECT_EQ(seen[0].buttons, std::vector<std::string>{"Install"});
    EXPECT_EQ(seen[0].message, "Pellam Version 1.2.0 (1.2) is available and must be installed.");

    // Each later start with the mandatory release cached shows it at once;
    // the check's own reply then adds none.
    manager.checkForUpdate();
    settle();
    EXPECT_EQ(alerts().size(), 1u) << "never two";

    ASSERT_TRUE(driver_.tapAlertButton(0));
    EXPECT_EQ(opener_->opened, std::vector<std::string>{releasePage()})
        << "over-the-air installation is refused, so the release page opens";
    EXPECT_TRUE(alerts().empty());

    // Running 1.1, with only the older 1.0 mandatory: the plain alert.
    environment_.bundleVersion = "1.1";
    // Replaces the manager, so the reference taken at the top is no longer valid and the code goes
    // on through manager_.
    started();
    EXPECT_FALSE(manager_->hasNewerMandatoryVersion());
    seen = alerts();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tag, kTolvekUpdateAlertTag);
    EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Ignore", "Show"}));
}

TEST_F(ManagerTest, TheUpdateAlertsButtonsLeadToTheReleasePageOrNowhere) {
    feed_.setAnswer(UpdateFeedAnswer::releases(json::array({release("1.1"), release("1.0")})));
    struct Case {
        bool directInstall;
        int button;
        bool opensPage;
    };
    // Button 0 ignores, 1 shows the release, and 2 is there only with the direct-install option.
    // The third case ends on the release page as well, because installing over the air is not
    // possible.
    const Case cases[] = {{false, 0, false}, {false, 1, true}, {true, 2, true}};
    for (const Case& c : cases) {
        opener_->opened.clear();
        make();
        // The option has to be set before the identifier, since the check that follows can already
        // raise the alert.
        manager_->setShowDirectInstallOption(c.directInstall);
        manager_->setAppIdentifier(kAppId);
        settle();
        const auto seen = alerts();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].buttons.size(), c.directInstall ? 3u : 2u);
        ASSERT_TRUE(driver_.tapAlertButton(c.button)) << c.button;
        EXPECT_EQ(opener_->opened,
                  c.opensPage ? std::vector<std::string>{releasePage()} : std::vector<std::string>{})
            << "button " << c.button;
        // Once a button is tapped the manager lets go of its alert, whichever button it was.
        EXPECT_FALSE(manager_->updateAlert());
    }
}

TEST_F(ManagerTest, AnOlderOrTheSameVersionIsNoUpdateByDefault) {
    // Only the bundle version changes; the short version stays 1.0. That is why the message
    // further down reads "Version 1.0 (2.0)".
    environment_.bundleVersion = "2.0";
    BWTolvekManager& manager = started();
    EXPECT_FALSE(manager.isUpdateAvailable()) << "1.2 is older than 2.0";
    EXPECT_FALSE(manager.hasNewerMandatoryVersion());
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(manager.initiateAppDownload());
    EXPECT_TRUE(opener_->opened.empty());

    // The user's own check says so, once.
    EXPECT_EQ(check(true), 1u);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].title, "No Update Available");
    EXPECT_EQ(alerts()[0].message, "Pellam Version 1.0 (2.0) is the newest version.");
    answerAlerts();

    // Any other version string, when the host asks for that.
    manager.setCompareVersionType(kTolvekCompareVersionStringsDiffer);
    // The feed is the same as before. Its newest version 1.2 is lower than 2.0 but differs from
    // it, which is all this comparison asks.
    EXPECT_EQ(check(false), 1u);
    EXPECT_TRUE(manager.isUpdateAvailable());
}

TEST_F(ManagerTest, TheInstallURLsAreExactAndTheDeviceIdentifierCannotBreakThem) {
    delegate_->udid = "a&b#c";
    defaults().setInteger(1, kTolvekAllowUserSettingKey);
    BWTolvekManager& manager = started();
    // Tapping "Install" on the mandatory alert opens the release page, so the opener's list has to
    // be emptied before it is checked below.
    answerAlerts();
    // Within the manifest's query "&" becomes %26 and "#" becomes %23, so the identifier stays one
    // value.
    const std::string manifest = feed_.feedURL() + "api/2/apps/" + kAppId + "?format=plist&udid=a%26b%23c";
    EXPECT_EQ(manager.appDownloadManifestURL(), manifest);
    // Here the whole manifest URL is itself a value and is encoded once more. The percent sign of
    // %26 turns into %25, which gives %2526, and one decoding restores the manifest URL exactly.
    EXPECT_EQ(manager.appDownloadTargetURL(),
              "itms-services://"
              "?action=download-manifest&url=https%3A%2F%2Fupdates.pellam.test%2Fapi%2F2%2Fapps%2F" +
                  std::string(kAppId) + "%3Fformat%3Dplist%26udid%3Da%2526b%2523c");
    opener_->opened.clear();
    EXPECT_FALSE(manager.initiateAppDownload()) << "nothing here installs over the air";
    EXPECT_TRUE(opener_->opened.empty());

    manager.setUserAllowsSendUserData(false);
    // Without consent the manifest URL drops the device identifier altogether, whereas the feed
    // request carries it in any case.
    EXPECT_EQ(manager.appDownloadManifestURL(), feed_.feedURL() + "api/2/apps/" + kAppId + "?format=plist");
    manager.setAlternativeInstallURL("https://example.pellam.test/get");
    // The alternative address counts as an installation that can be started, so the call now
    // succeeds and opens that address instead of reporting false.
    manager.setUseAlternativeInstallURL(true);
    EXPECT_TRUE(manager.initiateAppDownload());
    EXPECT_EQ(opener_->opened, std::vector<std::string>{"https://example.pellam.test/get"});
}

// ---- usage ------------------------------------------------------------------------

TEST_F(ManagerTest, UsageCountsEachPeriodOnceAndStartsAgainForANewBuild) {
    BWTolvekManager& manager = make();
    // Keeps checks from going out by themselves, so that only the moves of the clock below matter.
    manager.setUpdateSetting(kTolvekCheckManually);
    manager.setUpdateURL(feed_.feedURL());
    settle();
    auto& center = NotificationCenter::defaultCenter();
    // No notification has been posted yet: the first period of use begins with the manager itself.
    dispatch::Clock::advance(30s);
    // Quitting resigns first, then terminates: the period ends once.
    center.post(ui::kApplicationWillResignActiveNotification);
    center.post(ui::kApplicationWillTerminateNotification);
    // A missing value becomes -1 and fails the comparison, instead of an empty optional being
    // read. The tolerance of one second leaves room for the time the test itself takes.
    EXPECT_NEAR(defaults().doubleForKey(kUsageTimeOfCurrentVersionKey).value_or(-1), 30, 1);
    EXPECT_FALSE(manager.usageStartTimestamp());
    // The stored time stays exact at about 30 seconds. Only the text for the query is rounded up
    // to a full minute.
    EXPECT_EQ(manager.currentUsageString(), "60");

    center.post(ui::kApplicationDidBecomeActiveNotification);
    dispatch::Clock::advance(45s);
    center.post(ui::kApplicationWillResignActiveNotification);
    // The second period is added to the first: 30 and 45 seconds make 75.
    EXPECT_NEAR(defaults().doubleForKey(kUsageTimeOfCurrentVersionKey).value_or(-1), 75, 1);

    // A new build starts counting from nothing, first started today.
    const auto firstStart = defaults().doubleForKey(kDateOfVersionInstallationKey);
    // The application is inactive during these two days, so they must not count as use.
    dispatch::Clock::advance(48h);
    environment_.bundleVersion = "1.1";
    make();
    EXPECT_EQ(defaults().stringForKey(kUsageTimeForVersionStringKey), "1.1");
    EXPECT_EQ(defaults().doubleForKey(kUsageTimeOfCurrentVersionKey), 0);
    EXPECT_EQ(manager_->currentUsageString(), "0");
    // The first start was stored when the first manager was made. Since then the clock has moved
    // by 30 and 45 seconds and by 48 hours, 172,875 seconds in all.
    EXPECT_NEAR(*defaults().doubleForKey(kDateOfVersionInstallationKey) - *firstStart, 48 * 3600.0 + 75, 1);
}

}  // namespace
}  // namespace pellam::updatechecker
