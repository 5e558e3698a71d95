// Report a problem against the test service's report double: what goes
// out (over HTTPS, no cookies, the comment in the body with the logs switch
// either way), the logs' order and cap, and a failed send told to the user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Settings/ZPReportProblemSender.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "support/EngineStore.h"

namespace pellam::app {
namespace {

using namespace std::chrono_literals;

// Compared with the whole alert message, so rewording the alert means changing this text too.
const char* const kFailureText = "Your report could not be sent. Please check your connection and try again.";

// Drives the real screen against the service double that the base fixture owns as `service_`. A
// test calls `show`, then `send`, then looks at what the double recorded or which alert is up.
// Both helpers work on the container and window of the latest `show`.
class ReportProblemTest : public test::EngineStoreTest {
  protected:
    // The base goes first because `pointAtReportDouble` needs `service_`.
    void SetUp() override {
        EngineStoreTest::SetUp();
        driver_ = std::make_unique<ui::TestDriver>();
        driver_->setFinishesAnimationsAtOnce(true);
        pointAtReportDouble(true);
    }
    // The visible alert is looked up through a static call, not through the fixture, so one left
    // here could still be found by the next test.
    void TearDown() override {
        ui::discardAlertsAndActionSheets();
        window_.reset();
        driver_.reset();
        EngineStoreTest::TearDown();
    }

    // The client's hosts with the report host on the double; without
    // `trusted` the double's certificate authority is left out.
    void pointAtReportDouble(bool trusted) {
        auto hosts = service_->clientConfiguration().servicesJson();
        if (!trusted) hosts.erase("extraCAFile");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // `reload` runs.
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
        net::ServiceHosts::reload();
    }

    // The screen as the root of its container (the sidebar's Send Feedback)
    // or pushed over another page (from settings).
    std::shared_ptr<ZPReportProblemViewController> show(bool pushed) {
        // The caller's pointer keeps the screen alive after Send has taken it out of the
        // container.
        auto screen = std::make_shared<ZPReportProblemViewController>();
        below_ = std::make_shared<ui::ViewController>();
        // `below_` is made on every call but enters the container only when pushed, where it is
        // the page to go back to.
        container_ = std::make_shared<ui::NavigationController>(pushed ? below_ : screen);
        if (pushed) container_->pushViewController(screen, false);
        window_ = std::make_shared<ui::Window>();
        window_->setFrame(ui::Screen::mainScreen().bounds());
        window_->setRootViewController(container_);
        window_->makeKeyAndVisible();
        driver_->advance(1);
        return screen;
    }

    // A failed ASSERT in here returns from this helper only, and the calling test carries on.
    void send(ZPReportProblemViewController& screen, const std::string& comment, bool logs) {
        ASSERT_TRUE(screen.userCommentTextView());
        driver_->tap(*screen.userCommentTextView());
        // Over what the screen starts with (a report that did not get through).
        screen.userCommentTextView()->setSelectedRange({0, screen.userCommentTextView()->text().size()});
        // Replaces the selection. When the failure test comes round again the screen already holds
        // "It crashed", and without the selection the text would be doubled and the next check
        // would fail.
        screen.userCommentTextView()->insertText(comment);
        ASSERT_EQ(screen.userCommentTextView()->text(), comment);
        // The switch starts on, so it is tapped only for a report without logs.
        if (!logs) {
            auto* cell = screen.tableView().cellForRowAtIndexPath({1, 0});
            ASSERT_TRUE(cell && cell->accessoryView());
            driver_->tap(*cell->accessoryView());
            EXPECT_FALSE(screen.includeDebugLogs());
        }
        // Send is a custom view inside the bar item, so the tap goes to that view.
        const auto& sendItem = screen.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(sendItem && sendItem->customView());
        driver_->tap(*sendItem->customView());
        driver_->advance(1);
    }

    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> container_;
    std::shared_ptr<ui::ViewController> below_;
};

TEST_F(ReportProblemTest, TheCommentGoesInTheBodyOverHttpsWithoutCookiesWhetherOrNotLogsGoAlong) {
    // The shared store holds session cookies for the whole service domain,
    // which covers the report host: none of them may go with a report.
    for (const char* name : {"Q", "T"}) {
        net::Cookie cookie;
        cookie.name = name;
        cookie.value = std::string("session-") + name;
        cookie.domain = ".pellam.test";
        net::CookieStorage::sharedStorage().setCookie(cookie);
    }
    struct Case {
        const char* what;
        bool logs;
    };
    // The records are cleared for each case, so that waiting for one report and reading index 0
    // both concern the report just sent.
    for (const Case c : {Case{"logs on", true}, Case{"logs off", false}}) {
        service_->clearRecords();
        auto screen = show(false);
        // The ampersand and the accented letters must come back unchanged: a body split at "&"
        // would give "Mail " as the comment.
        const std::string comment = std::string("Mail & more: ") + c.what + " \u00e9t\u00e9";
        send(*screen, comment, c.logs);
        ASSERT_TRUE(service_->waitForRequests("report", 1, 20s)) << c.what;
        const auto report = service_->requests("report").at(0);
        EXPECT_EQ(report.method, "POST") << c.what;
        EXPECT_EQ(report.form.count("r"), 1u) << c.what;
        EXPECT_EQ(report.form.at("r"), comment) << c.what;
        // None of the query's parameter names ends in "r", so "r=" could only be the comment
        // field. A new parameter ending in that letter would trip this check.
        EXPECT_EQ(report.target.find("r="), std::string::npos) << c.what << ": " << report.target;
        EXPECT_EQ(report.target.find("Mail"), std::string::npos) << c.what << ": " << report.target;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(report.target.rfind("/upload?", 0), 0u) << c.what << ": " << report.target;
        EXPECT_NE(report.target.find("f=debug_log.txt&"), std::string::npos) << c.what;
        EXPECT_TRUE(report.cookies.empty()) << c.what;
        EXPECT_EQ(report.headers.count("cookie"), 0u) << c.what;
        // With the switch off the field is absent altogether, not sent empty.
        EXPECT_EQ(report.form.count("logs"), c.logs ? 1u : 0u) << c.what;
        // Send leaves the screen: the container it was the root of goes.
        EXPECT_FALSE(runMainUntil([] { return ui::AlertView::visibleAlert() != nullptr; }, 300ms)) << c.what;
    }
}

TEST_F(ReportProblemTest, AReportThatDidNotGetThroughIsToldToTheUser) {
    // `arrives` is how many reports reach the double. A refused or dropped one was still received,
    // so it counts 1; with an untrusted certificate the TLS handshake fails before any request is
    // sent, so it counts 0.
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::size_t arrives;
    };
    const Case cases[] = {
        {"the service refuses it",
         [&] { service_->injectFault("report", testservice::Fault::httpStatus(500)); }, 1},
        {"the service drops the connection",
         [&] { service_->injectFault("report", testservice::Fault::dropConnection()); }, 1},
        // The report host's certificate is not checked against what the
        // client trusts: the report must not go.
        {"the certificate is not trusted", [&] { pointAtReportDouble(false); }, 0},
    };
    for (const Case& c : cases) {
        service_->clearRecords();
        // Trust is restored before each case breaks something, so no case depends on the one
        // before it.
        pointAtReportDouble(true);
        c.breakIt();
        auto screen = show(true);
        send(*screen, "It crashed", true);
        // Checked before waiting for the outcome: Send goes back without the user having to see
        // the alert first.
        EXPECT_EQ(container_->topViewController(), below_.get()) << c.what << ": Send goes back";
        ASSERT_TRUE(runMainUntil([] { return ui::AlertView::visibleAlert() != nullptr; }, 20s)) << c.what;
        EXPECT_EQ(ui::AlertView::visibleAlert()->message(), kFailureText) << c.what;
        // Counted once the alert is up, when the attempt is over. The exact count also shows that
        // the report was not sent again in the meantime.
        EXPECT_EQ(service_->requests("report").size(), c.arrives) << c.what;
        // Otherwise the next case's wait would be met at once by this alert.
        ui::discardAlertsAndActionSheets();
        // The next report screen starts with what was typed.
        auto next = show(true);
        // This is a new screen object, so the typed text has to outlive the screen it was typed
        // in.
        ASSERT_TRUE(next->userCommentTextView()) << c.what;
        EXPECT_EQ(next->userCommentTextView()->text(), "It crashed") << c.what;
    }
    // Once a report gets through, the next screen starts empty.
    service_->clearRecords();
    // The last case left the hosts without the certificate authority, and this report has to get
    // through.
    pointAtReportDouble(true);
    send(*show(true), "It works now", true);
    ASSERT_TRUE(service_->waitForRequests("report", 1, 20s));
    // The wait above ends when the request reaches the double, which can be before the client has
    // handled the answer. Checking for an alert or a cleared comment any sooner would race with
    // it.
    settleEngine();  // the send and its answer on the main queue
    EXPECT_FALSE(ui::AlertView::visibleAlert());
    auto next = show(true);
    ASSERT_TRUE(next->userCommentTextView());
    EXPECT_EQ(next->userCommentTextView()->text(), "") << "the sent comment stayed";
}

// A root screen is titled "Send Feedback" and a pushed one "Report a Problem". Both have a left
// button, but it is tapped only when pushed, since only then is there a page underneath to return
// to.
TEST_F(ReportProblemTest, WhereItWasOpenedDecidesTheTitleAndTheLeftButton) {
    struct Case {
        bool pushed;
        const char* title;
    };
    for (const Case c : {Case{false, "Send Feedback"}, Case{true, "Report a Problem"}}) {
        auto screen = show(c.pushed);
        EXPECT_EQ(screen->title(), c.title);
        EXPECT_EQ(screen->tableView().numberOfSections(), 2);
        EXPECT_TRUE(screen->includeDebugLogs()) << c.title;
        const auto& left = screen->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(left && left->customView()) << c.title;
        if (c.pushed) {
            driver_->tap(*left->customView());
            driver_->advance(1);
            EXPECT_EQ(container_->topViewController(), below_.get()) << c.title;
        }
    }
}

// Needs no screen or service: it calls the log reader and the request builder directly.
TEST(ZPReportProblemSender, TheLogsGoInOrderSkippingUnreadableFilesUpToTheCap) {
    // The process id keeps runs at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("pellam-report-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // "missing.log" is never written and stands for the unreadable file. The expected order is
    // that of this list.
    const std::vector<std::filesystem::path> files = {folder / "newest.log", folder / "missing.log",
                                                      folder / "middle.log", folder / "oldest.log"};
    std::ofstream(files[0]) << "AAAA";
    std::ofstream(files[2]) << "BBBB";
    std::ofstream(files[3]) << "CCCC";
    struct Case {
        std::size_t cap;
        std::string logs;
    };
    // The cap counts bytes over all the files together. With 6, "AAAA" leaves room for 2, so the
    // next file is cut to "BB" rather than dropped; 12 fits all three exactly, and the missing
    // file uses up nothing.
    const Case cases[] = {{1000, "AAAABBBBCCCC"}, {12, "AAAABBBBCCCC"}, {6, "AAAABB"}, {4, "AAAA"}, {0, ""}};
    for (const Case& c : cases) {
        const Bytes logs = readProblemReportLogs(files, c.cap);
        EXPECT_EQ(std::string(logs.begin(), logs.end()), c.logs) << "cap " << c.cap;
    }

    ZPProblemReport report;
    // Looks like form syntax with a second "r" field, yet has to appear in the body exactly as
    // typed.
    report.comment = "a=b&r=c";
    report.logFiles = files;
    report.language = "en-GB";
    report.bundleVersion = "7.1";
    const auto request = makeProblemReportRequest(report, "report.example.test", 6);
    // The whole address is compared, so the parameters' order and the closing "&" count as well.
    EXPECT_EQ(request.url,
              "https://report.example.test/upload?intl=en-GB&f=debug_log.txt&bn=7.1&vid=512&ctg=1&sctg=1&");
    // Cookies could go along from the shared store or as a header set by hand, and both ways are
    // ruled out.
    EXPECT_FALSE(request.useCookieStore);
    EXPECT_FALSE(request.header("Cookie"));
    EXPECT_EQ(request.timeout, kZPReportProblemTimeout);
    const std::string body(request.body.begin(), request.body.end());
    EXPECT_NE(body.find("a=b&r=c"), std::string::npos);
    EXPECT_NE(body.find("AAAABB"), std::string::npos);
    // Together with the check before it, this shows that the cap of 6 also holds inside the built
    // request.
    EXPECT_EQ(body.find("AAAABBB"), std::string::npos);
    // The checks above are all EXPECT, so a failed one does not skip this cleanup.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pellam::app
