/*
 * Checks how the shared application object turns desktop events into life-cycle calls, and which
 * URLs, badge changes, push answers and exit requests it passes on. A recording delegate writes
 * each call and notification into one log, and the tests compare that log with the expected order.
 * The application is a single object for the whole process, so the fixture resets it before and
 * after each test. Changes of focus count only once they have lasted a settle time, which the
 * driver's clock lets pass. The death tests at the end run in child processes and read what these
 * write to standard error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/TestDriver.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

using Names = std::vector<std::string>;

// The switch has no default, so a compiler can point out a state that was added and not named
// here. The "?" is reached only by a value outside the enumeration.
const char* stateName(ApplicationState s) {
    switch (s) {
        case ApplicationState::Active:
            return "active";
        case ApplicationState::Inactive:
            return "inactive";
        case ApplicationState::Background:
            return "background";
    }
    return "?";
}

// Writes each call with the state the application reports during it, and
// each life-cycle notification after it.
class RecordingDelegate : public ApplicationDelegate {
  public:
    // Observes the five notifications from the shared application only. The log is held by
    // reference and must outlive the delegate, and the observers capture this, so they must be
    // gone before the delegate is.
    explicit RecordingDelegate(Names& log) : log_(log) {
        for (const char* name :
             {kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
              kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification,
              kApplicationWillTerminateNotification}) {
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, &Application::sharedApplication(),
                [this](const Notification& n) { log_.push_back("posted " + shortName(n.name)); }));
        }
    }
    // Removes the observers, which would otherwise call into a destroyed object. It also keeps
    // entries from being logged twice when a test sets up a new delegate.
    ~RecordingDelegate() override {
        for (auto t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
    }
    bool willFinishLaunchingWithOptions(Application& a, const nlohmann::json&) override {
        return write("willFinishLaunching", a);
    }
    bool didFinishLaunchingWithOptions(Application& a, const nlohmann::json&) override {
        return write("didFinishLaunching", a);
    }
    void applicationDidBecomeActive(Application& a) override { write("didBecomeActive", a); }
    void applicationWillResignActive(Application& a) override { write("willResignActive", a); }
    void applicationDidEnterBackground(Application& a) override { write("didEnterBackground", a); }
    void applicationWillEnterForeground(Application& a) override { write("willEnterForeground", a); }
    void applicationWillTerminate(Application& a) override { write("willTerminate", a); }
    // Logs the size of the token and not its bytes, which is enough to see that it arrived whole.
    void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const Bytes& token) override {
        log_.push_back("token " + std::to_string(token.size()));
    }
    void didFailToRegisterForRemoteNotificationsWithError(Application&, const Error& e) override {
        log_.push_back("failed " + e.description);
    }
    void didReceiveRemoteNotification(Application&, const nlohmann::json& info) override {
        log_.push_back("received " + info.dump());
    }

  private:
    // Cuts the common prefix off by length, without looking at it, so the name must be at least
    // that long.
    static std::string shortName(const std::string& name) {
        return name.substr(std::string("UIApplication").size());
    }
    // Reads the state while the call is running, which shows whether the application changes it
    // before or after telling the delegate: "willResignActive (active)" means before the change.
    // The result is true so that the two launch methods can return it directly.
    bool write(const std::string& call, Application& a) {
        log_.push_back(call + " (" + stateName(a.applicationState()) + ")");
        return true;
    }
    Names& log_;
    std::vector<NotificationCenter::Token> tokens_;
};

// The members are public because the steps in the life-cycle table reach them through a reference
// to this class, which protected access from a test's derived class would not allow.
class ApplicationTest : public ::testing::Test {
  public:
    // The reset comes first, so that the delegate is set on an application with no state from an
    // earlier test.
    void SetUp() override {
        Application::sharedApplication().reset();
        Application::sharedApplication().setDelegate(std::make_shared<RecordingDelegate>(log));
    }
    // The delegate writes into log, which goes with the fixture, so the application is reset while
    // the log still exists.
    void TearDown() override { Application::sharedApplication().reset(); }
    // Lets the settle time pass and one frame more, so that a focus change waiting for exactly
    // that time has surely been handled.
    void settle() { driver.advance(Application::kFocusSettleTime + TestDriver::kFrameInterval); }

    TestDriver driver;
    Names log;
};

TEST_F(ApplicationTest, LifeCycleEventsReachTheDelegateInThePlatformsOrder) {
    auto& app = Application::sharedApplication();
    // What a launch writes: the delegate hears of both launch steps while still inactive, and
    // becomes active last.
    const Names launched = {"willFinishLaunching (inactive)", "didFinishLaunching (inactive)",
                            "didBecomeActive (active)", "posted DidBecomeActiveNotification"};
    // Each case starts from a launched, active application with an empty log. Steps that first
    // need another state, such as minimised, clear the log again, so that expect holds just what
    // the event under test writes.
    struct Case {
        const char* name;
        std::function<void(ApplicationTest&)> steps;
        Names expect;
        ApplicationState state;
    } cases[] = {
        {"launch", [](ApplicationTest&) {}, {}, ApplicationState::Active},
        {"minimise: resign, then background",
         [&](ApplicationTest&) { app.desktopMinimised(); },
         {"willResignActive (active)", "posted WillResignActiveNotification",
          "didEnterBackground (background)", "posted DidEnterBackgroundNotification"},
         ApplicationState::Background},
        {"restore: foreground, then active",
         [&](ApplicationTest& t) {
             app.desktopMinimised();
             t.log.clear();
             app.desktopRestored();
         },
         {"willEnterForeground (background)", "posted WillEnterForegroundNotification",
          "didBecomeActive (active)", "posted DidBecomeActiveNotification"},
         ApplicationState::Active},
        {"focus lost for good: resign once it settles",
         [&](ApplicationTest& t) {
             app.desktopFocusChanged(false);
             // A loss of focus on its own changes nothing yet; the resign waits for the settle
             // time.
             EXPECT_TRUE(t.log.empty()) << "not before it settles";
             t.settle();
         },
         {"willResignActive (active)", "posted WillResignActiveNotification"},
         ApplicationState::Inactive},
        {"focus back after it settled: active again",
         [&](ApplicationTest& t) {
             app.desktopFocusChanged(false);
             t.settle();
             t.log.clear();
             app.desktopFocusChanged(true);
             t.settle();
         },
         {"didBecomeActive (active)", "posted DidBecomeActiveNotification"},
         ApplicationState::Active},
        {"focus lost and back within the settle time: nothing",
         [&](ApplicationTest& t) {
             app.desktopFocusChanged(false);
             // Focus returns half-way through the settle time, which cancels the waiting loss. The
             // second report of focus below finds the application active already and must not
             // write anything either.
             t.driver.advance(Application::kFocusSettleTime / 2);
             app.desktopFocusChanged(true);
             t.settle();
             app.desktopFocusChanged(true);
             t.settle();
         },
         {},
         ApplicationState::Active},
        {"a loss counts once it has lasted the settle time, not from an earlier one",
         [&](ApplicationTest& t) {
             // Counted in settle times, focus goes at 0, returns at 0.5 and goes again at 0.75.
             // The check at 1.25 is more than one settle time after the first loss but only 0.5
             // after the second, so nothing may be logged yet.
             const double settle = Application::kFocusSettleTime;
             app.desktopFocusChanged(false);
             t.driver.advance(settle / 2);
             app.desktopFocusChanged(true);
             t.driver.advance(settle / 4);
             app.desktopFocusChanged(false);
             t.driver.advance(settle / 2);
             EXPECT_TRUE(t.log.empty()) << "the last loss has not lasted long enough yet";
             t.settle();
         },
         {"willResignActive (active)", "posted WillResignActiveNotification"},
         ApplicationState::Inactive},
        {"focus lost, then minimised before it settles: one resign",
         [&](ApplicationTest& t) {
             app.desktopFocusChanged(false);
             // Minimising resigns at once instead of waiting. The loss of focus still pending must
             // then not lead to a second resign when its time is up.
             app.desktopMinimised();
             t.settle();
         },
         {"willResignActive (active)", "posted WillResignActiveNotification",
          "didEnterBackground (background)", "posted DidEnterBackgroundNotification"},
         ApplicationState::Background},
        {"quit while active: resign, then terminate",
         [&](ApplicationTest& t) {
             // The quit is reported twice and focus goes afterwards, yet the delegate hears of one
             // resign and one terminate.
             app.desktopWillQuit();
             app.desktopWillQuit();
             app.desktopFocusChanged(false);
             t.settle();
         },
         {"willResignActive (active)", "posted WillResignActiveNotification", "willTerminate (inactive)",
          "posted WillTerminateNotification"},
         ApplicationState::Inactive},
        {"quit while minimised: terminate only",
         [&](ApplicationTest& t) {
             // Already in the background, the application has resigned before, so quitting goes
             // straight to terminate and the state stays as it is.
             app.desktopMinimised();
             t.log.clear();
             app.desktopWillQuit();
         },
         {"willTerminate (background)", "posted WillTerminateNotification"},
         ApplicationState::Background},
        {"restore and minimise only once each",
         [&](ApplicationTest& t) {
             app.desktopRestored();
             app.desktopMinimised();
             t.log.clear();
             // The application is in the background by now, so minimising it again must write
             // nothing.
             app.desktopMinimised();
         },
         {},
         ApplicationState::Background},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand for every row, since the framework does so only once per test. Each case
        // thus gets a fresh application and a new delegate.
        SetUp();
        // Before the launch the application counts as inactive, which is also the state both
        // launch steps report.
        EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
        app.launch();
        EXPECT_EQ(log, launched);
        log.clear();
        c.steps(*this);
        EXPECT_EQ(log, c.expect);
        EXPECT_EQ(app.applicationState(), c.state);
        TearDown();
        // Leaves an empty log for the next row, whose first check compares it with the launch
        // entries alone.
        log.clear();
    }
}

TEST_F(ApplicationTest, ASecondLaunchIsIgnored) {
    auto& app = Application::sharedApplication();
    app.launch();
    log.clear();
    app.launch();
    // Neither a launch step nor a second activation may show up.
    EXPECT_TRUE(log.empty());
}

TEST_F(ApplicationTest, TheDelegateIsReachableFromTheSharedApplication) {
    // The application hands out a plain pointer, and the local shared pointer keeps the object
    // alive for the comparison.
    auto mine = std::make_shared<ApplicationDelegate>();
    Application::sharedApplication().setDelegate(mine);
    EXPECT_EQ(Application::sharedApplication().delegate(), mine.get());
}

TEST(OpenableURL, OnlyPlainWebAndMailURLsMayLeave) {
    // For web addresses the scheme may be in any case but needs "//" and a host behind it: a user
    // name or a port alone is not enough, and an opening bracket needs its closing one. Mail
    // addresses need no slashes. Spaces, line breaks, backslashes and bytes outside ASCII are
    // refused wherever they stand in these cases, and so is every other scheme here.
    struct Case {
        const char* url;
        bool openable;
    } cases[] = {
        {"http://example.com/", true},
        {"https://example.com/WebObjects/x.woa/wa/viewSoftware?id=1&mt=8", true},
        {"HTTPS://Example.com", true},
        {"http://user@example.com:8080/p#f", true},
        {"http://[::1]/", true},
        {"mailto:someone@example.com?subject=Hi", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript://%0Aalert(1)", false},
        {"data:text/html,<script>x</script>", false},
        {"zvmail://open", false},
        {"itms-services://?action=download-manifest", false},
        {"ftp://example.com/", false},
        {"http:example.com", false},
        {"http:/example.com", false},
        {"http://", false},
        {"http://user@/path", false},
        {"http://:80/", false},
        {"http://[::1/", false},
        {" http://example.com", false},
        {"http://exa mple.com", false},
        {"http://example.com/\n", false},
        {"http://example.com\\@evil.com/", false},
        {"http://ex\xc3\xa4mple.com/", false},
        {"://example.com", false},
        {"1http://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isOpenableURL(c.url), c.openable);
    }
}

TEST_F(ApplicationTest, OpenURLHandsOnlyCheckedURLsToTheOpener) {
    auto& app = Application::sharedApplication();
    // With no opener set the answer is false even for a URL that passes the check.
    EXPECT_FALSE(app.openURL("https://example.com/")) << "no opener: nothing opens";

    auto opener = std::make_shared<RecordingUrlOpener>();
    app.setUrlOpener(opener);
    EXPECT_TRUE(app.openURL("https://example.com/a"));
    EXPECT_FALSE(app.openURL("file:///home"));
    EXPECT_FALSE(app.openURL("javascript:alert(1)"));
    EXPECT_TRUE(app.openURL("mailto:a@example.com"));
    // The URL is still handed over and recorded; it is the opener that declines, and openURL
    // returns that answer unchanged.
    opener->answer = false;
    EXPECT_FALSE(app.openURL("http://example.com/b")) << "the opener's answer comes back";
    // The file and javascript URLs are missing here because they were refused before the opener
    // was asked.
    EXPECT_EQ(opener->opened,
              (Names{"https://example.com/a", "mailto:a@example.com", "http://example.com/b"}));
}

TEST_F(ApplicationTest, AppURLsOpenOnlyWhenTheOpenerHasTheirAppInstalled) {
    auto& app = Application::sharedApplication();
    auto opener = std::make_shared<RecordingUrlOpener>();
    app.setUrlOpener(opener);
    // The opener is set but lists no schemes yet, so a URL of an app is refused both when asked
    // about and when opened.
    EXPECT_FALSE(app.canOpenURL("zvmail://inbox")) << "nothing installed";
    EXPECT_FALSE(app.openURL("zvmail://inbox"));

    // Even an opener that claims them never gets what is no app URL.
    opener->installedSchemes = {"zvmail", "file", "javascript", "data"};
    // A scheme matches an installed one in any case, but has to be on the list, which zvnews is
    // not. A space or a backslash spoils the URL even when its scheme is installed.
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"zvmail://inbox", true},      {"ZVMail://inbox", true},       {"zvnews://today", false},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"data:text/html,hi", false},
        {"zvmail://in box", false},    {"zvmail://in\\box", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Asking and opening must agree for each URL.
        EXPECT_EQ(app.canOpenURL(c.url), c.opens);
        EXPECT_EQ(app.openURL(c.url), c.opens);
    }
    // Each accepted URL appears once, so asking alone opens nothing, and it is passed on as
    // written, capitals included.
    EXPECT_EQ(opener->opened, (Names{"zvmail://inbox", "ZVMail://inbox"}));
}

TEST_F(ApplicationTest, BadgeKeepsItsValueAndTellsTheHostOfEachChange) {
    auto& app = Application::sharedApplication();
    std::vector<int> shown;
    app.setBadgeNumberChanged([&](int n) { shown.push_back(n); });
    app.setApplicationIconBadgeNumber(3);
    // The same number again is no change, so the host is not told: three calls give two entries, 3
    // and 0.
    app.setApplicationIconBadgeNumber(3);
    app.setApplicationIconBadgeNumber(0);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_EQ(shown, (std::vector<int>{3, 0}));

    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    app.setStatusBarStyle(StatusBarStyle::BlackOpaque);
    // The number behind the style is checked too, so reordering the enumeration would fail here.
    EXPECT_EQ(static_cast<int>(app.statusBarStyle()), 2);
}

TEST_F(ApplicationTest, RemoteNotificationRegistrationIsRecordedAndAnswersReachTheDelegate) {
    auto& app = Application::sharedApplication();
    EXPECT_EQ(app.registeredRemoteNotificationTypes(), 0u);
    app.registerForRemoteNotificationTypes(RemoteNotificationTypeBadge | RemoteNotificationTypeSound |
                                           RemoteNotificationTypeAlert);
    // The three types are separate bits, which together make 7. Before any registration the value
    // is 0.
    EXPECT_EQ(app.registeredRemoteNotificationTypes(), 7u);
    // These answers reach the delegate although the application has not been launched.
    app.deliverRemoteNotificationToken(Bytes{1, 2, 3});
    app.deliverRemoteNotificationRegistrationError(Error{"push", 1, "not available"});
    app.deliverRemoteNotification({{"aps", 1}});
    EXPECT_EQ(log, (Names{"token 3", "failed not available", "received {\"aps\":1}"}));
}

TEST_F(ApplicationTest, AnExitRequestIsKeptAndHandedToTheWayOut) {
    auto& app = Application::sharedApplication();
    // No value at all means that no exit was requested, which differs from a request with status
    // 0.
    EXPECT_EQ(app.requestedExitStatus(), std::nullopt);
    app.requestExit(3);
    EXPECT_EQ(app.requestedExitStatus(), 3) << "kept with no way out set";
    std::vector<int> exits;
    app.setProcessExit([&](int status) { exits.push_back(status); });
    // The newer request replaces the kept status. The function set just before sees this one
    // alone: the earlier 3 is not handed to it afterwards.
    app.requestExit(0);
    EXPECT_EQ(app.requestedExitStatus(), 0);
    EXPECT_EQ(exits, (std::vector<int>{0}));
}

using ApplicationDeathTest = ApplicationTest;

// Calls a function that throws from a function that may not: the way an
// exception reaches std::terminate.
void runNoexcept(void (*fn)()) noexcept {
    // An exception that leaves fn cannot pass the noexcept boundary, so the runtime calls
    // std::terminate here and the installed handler gets its turn.
    fn();
}

TEST_F(ApplicationDeathTest, AnUncaughtExceptionIsLoggedByTheHandlerBeforeTheProcessEnds) {
    // The logger writes to standard error in the dying child, where the test
    // reads it.
    const auto install = [] {
        spdlog::set_default_logger(spdlog::stderr_logger_st("dying"));
        Application::setUncaughtExceptionHandler(
            [](const std::string& description) { LOG_ERROR("Uncaught Exception: {}", description); });
    };
    // The child must end abnormally, and its standard error must contain the text. Here the
    // exception reaches the handler through std::terminate.
    EXPECT_DEATH(
        {
            install();
            runNoexcept([] { throw std::runtime_error("lost the mailbox"); });
        },
        "Uncaught Exception: lost the mailbox");
    // Here the exception is caught first and reported from within the catch block, while it is
    // still the current one. The same handler must get its text, and the process must end all the
    // same.
    EXPECT_DEATH(
        {
            install();
            try {
                throw std::logic_error("from a loop's work");
            } catch (...) {
                Application::reportUncaughtException();
            }
        },
        "Uncaught Exception: from a loop's work");
    // An empty handler takes away the one just installed, and a line still comes out, with a small
    // "e" in "exception" that tells it from the handler's own. An int carries no description, so a
    // fixed text stands in for it.
    EXPECT_DEATH(
        {
            install();
            Application::setUncaughtExceptionHandler({});
            runNoexcept([] { throw 42; });
        },
        "Uncaught exception: an exception of unknown type");
}

}  // namespace
