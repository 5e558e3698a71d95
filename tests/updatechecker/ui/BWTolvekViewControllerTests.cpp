// The update screen on the ui model: which releases get a row, the
// previous-versions button and its footer, the store button through a check
// against the update-feed double, the settings, and feed text that shows as
// text.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "UpdateFeedService.h"
#include "UpdateScreenTestSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "updatechecker/BWTolvekSettingsViewController.h"
#include "updatechecker/BWTolvekViewController.h"

namespace pellam::updatechecker::test {
namespace {

// Everything follows from the version, which std::stod must be able to read. "3" gives short
// version "1.3", notes "<p>notes 3</p>" and a date three days after the base timestamp, so a
// higher version is also a later release. Passing notes replaces the default text, and with it the
// marker that rows() looks for.
BWApp release(const std::string& version, std::optional<std::string> notes = std::nullopt) {
    BWApp app;
    app.name = "Pellam";
    app.version = version;
    app.shortVersion = "1." + version;
    app.notes = notes ? notes : std::optional<std::string>("<p>notes " + version + "</p>");
    app.setDateWithTimestamp(1700000000 + std::stod(version) * 86400);
    app.size = 1572864;
    return app;
}

// Newest first, the order in which the tests expect the rows.
std::vector<BWApp> feed321() {
    return {release("3"), release("2"), release("1")};
}

class UpdateScreen : public UpdateScreenTest {
  protected:
    using UpdateScreenTest::UpdateScreenTest;

    // Builds a new screen on the current manager and keeps it in the fixture, so makeManager()
    // comes before it, and rows() and title() after it. The queued work is drained before the
    // layout so that the table is laid out with its rows in place.
    std::shared_ptr<BWTolvekViewController> show(bool modal = false) {
        screen = manager->tolvekViewController(modal);
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        driver.drain();
        screen->tableView().layoutIfNeeded();
        return screen;
    }
    // The releases the rows show, by the notes each carries.
    std::vector<std::string> rows() const {
        // Takes the one character after "notes ", which is six characters long: "<p>notes 3</p>"
        // gives "3". Versions therefore need to be a single digit here, and a row without the
        // marker shows up as "?".
        std::vector<std::string> out;
        for (const auto& cell : screen->cells()) {
            const std::string& html = cell->webViewContent().value_or("");
            const auto at = html.find("notes ");
            out.push_back(at == std::string::npos ? "?" : html.substr(at + 6, 1));
        }
        return out;
    }
    std::string title() const { return screen->storeButton()->currentTitle().value_or(""); }

    std::shared_ptr<BWTolvekViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
};

// The newest release keeps its row even when it is the running build, so running "3" still gives
// {"3"}. A running version that the feed does not list, "9", gives all three rows, yet the button
// is there. With a single release there is nothing more to reveal and no button.
TEST_F(UpdateScreen, RowsShowTheReleasesNewerThanTheRunningBuildUntilAskedForAll) {
    struct Case {
        std::string running;
        std::vector<BWApp> feed;
        std::vector<std::string> rows, allRows;
        bool button;
    };
    for (const Case& c : {
             Case{"2", feed321(), {"3"}, {"3", "2", "1"}, true},
             Case{"3", feed321(), {"3"}, {"3", "2", "1"}, true},
             Case{"1", feed321(), {"3", "2"}, {"3", "2", "1"}, true},
             Case{"9", feed321(), {"3", "2", "1"}, {"3", "2", "1"}, true},
             Case{"2", {release("3")}, {"3"}, {"3"}, false},
         }) {
        SCOPED_TRACE("running " + c.running);
        makeManager(c.running);
        manager->setApps(c.feed);
        show();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(screen->tableView().numberOfRowsInSection(0), static_cast<int>(c.rows.size()));
        ASSERT_EQ(screen->previousVersionsButton() != nullptr, c.button);
        if (!c.button) continue;
        EXPECT_EQ(screen->previousVersionsButton()->currentTitle(), "Show Previous Versions...");
        // The tap reveals the whole feed and takes away both the button and the table footer, so
        // it works once per screen.
        driver.tap(*screen->previousVersionsButton());
        EXPECT_EQ(rows(), c.allRows);
        EXPECT_EQ(screen->previousVersionsButton(), nullptr);
        EXPECT_EQ(screen->tableView().tableFooterView(), nullptr);
        window->setRootViewController(nullptr);
    }
}

TEST_F(UpdateScreen, ARedrawKeepsTheRowsWhoseNotesStayAndLoadsOnlyNewOnes) {
    makeManager("1");
    manager->setApps(feed321());
    show();
    // A copy, so the later comparisons are with the cells as they stood before the redraw.
    // Equality here means the very same cell objects, not cells with equal content.
    const auto before = screen->cells();
    ASSERT_EQ(before.size(), 2u);
    screen->redrawTableView();
    EXPECT_EQ(screen->cells(), before);
    // Still the one load from the first display: a redraw that keeps the cell does not load its
    // page again.
    EXPECT_EQ(ui::RecordingWebEngine::of(*before[0]->webView()).loads.size(), 1u);
    // A new newest release: its row is new, the one below it stays.
    manager->setApps({release("4"), release("3"), release("2"), release("1")});
    ASSERT_EQ(rows(), (std::vector<std::string>{"4", "3", "2"}));
    EXPECT_NE(screen->cells()[0], before[0]);
    // Release 2 moved from index 1 to index 2 and kept its cell, so cells are matched by what they
    // show and not by position.
    EXPECT_EQ(screen->cells()[2], before[1]);
    // The old newest row showed its notes alone; below a newer one it shows
    // its version line too, so it is a new row.
    EXPECT_NE(screen->cells()[1], before[0]);
}

TEST_F(UpdateScreen, TheInstalledBadgeFloatsLeftOnTheNewestAndRightBelowIt) {
    makeManager("3");
    manager->setApps(feed321());
    show();
    const std::string newest = screen->cells()[0]->webViewContent().value();
    // rfind with position 0 matches only at the start of the string, so this checks that the page
    // begins with the badge.
    EXPECT_EQ(newest.rfind("<p>&nbsp;<span style=\"float:left;", 0), 0u) << newest;
    EXPECT_NE(newest.find("<b>INSTALLED</b>"), std::string::npos);
    makeManager("2");
    manager->setApps(feed321());
    show();
    // With "2" running, only release 3 has a row at first. The installed release appears at index
    // 1 once the previous versions are shown.
    driver.tap(*screen->previousVersionsButton());
    const std::string older = screen->cells()[1]->webViewContent().value();
    EXPECT_NE(older.find("float:right;"), std::string::npos) << older;
    EXPECT_NE(older.find("Version 1.2 (2)"), std::string::npos);
    // Release 1 is neither newest nor running, so it carries no badge.
    EXPECT_EQ(screen->cells()[2]->webViewContent()->find("INSTALLED"), std::string::npos);
}

// With no releases the screen still has one row and a filled header, both describing the running
// build, so the table is not left empty.
TEST_F(UpdateScreen, AnEmptyFeedShowsTheRunningBuildWithoutNotes) {
    makeManager("2");
    manager->setApps({});
    show();
    ASSERT_EQ(screen->cells().size(), 1u);
    const std::string html = screen->cells()[0]->webViewContent().value();
    EXPECT_NE(html.find(">No release notes available.</div>"), std::string::npos) << html;
    EXPECT_EQ(screen->previousVersionsButton(), nullptr);
    EXPECT_EQ(screen->appStoreHeader()->headerLabel(), "Pellam");
    EXPECT_EQ(screen->appStoreHeader()->middleHeaderLabel(), "Version 1.2 (2)");
}

// The name and the short version must come out as literal characters, while the notes must reach
// the page unchanged. Release 3 carries the markup in its name and notes. Release 2 carries it in
// the short version, because an older row is the one that prints a version line.
TEST_F(UpdateScreen, FeedFieldsShowAsTextAndOnlyTheNotesAsMarkup) {
    makeManager("1");
    BWApp hostile = release("3");
    hostile.name = "<b>Pellam</b> & Co";
    hostile.shortVersion = "1.3<img src=x onerror=alert(1)>&amp;";
    hostile.notes = "<ul><li>Faster &amp; <i>safer</i></li></ul>";
    BWApp older = release("2");
    older.shortVersion = "<script>x()</script>";
    manager->setApps({hostile, older, release("1")});
    show();
    // The header's labels show the name as it is written.
    EXPECT_EQ(screen->appStoreHeader()->headerLabel(), "<b>Pellam</b> & Co");
    // Compares just the first eight characters, so the check does not depend on where the label
    // breaks or cuts the line.
    EXPECT_EQ(screen->appStoreHeader()->headerLabelView().displayedLines().front().substr(0, 8), "<b>Pella");
    ASSERT_EQ(screen->cells().size(), 2u);
    // The notes stay markup; the version line of an older release is text.
    EXPECT_NE(screen->cells()[0]->webViewContent()->find("<ul><li>Faster &amp; <i>safer</i></li></ul>"),
              std::string::npos);
    const std::string line = screen->cells()[1]->webViewContent().value();
    EXPECT_EQ(line.find("<script>"), std::string::npos) << line;
    // Escaping has to happen once: the angle brackets become entities, and the build number in
    // parentheses follows as usual.
    EXPECT_NE(line.find("Version &lt;script&gt;x()&lt;/script&gt; (2)"), std::string::npos) << line;
    // What assistive technology reads has no tags.
    EXPECT_EQ(screen->cells()[0]->accessibilityLabel(), "Faster & safer");
    EXPECT_EQ(screen->cells()[1]->accessibilityLabel().find("<b"), std::string::npos);
    // Each row's notes are a release-notes page.
    EXPECT_EQ(screen->cells()[0]->webView()->contentKind(), ui::WebContentKind::ReleaseNotes);
}

// The footer takes the view height less the row height less 90, but not less than 50. In a view
// 460 high, the unmeasured row of 250 leaves 120, and a measured row of 120.6 leaves 250.
TEST_F(UpdateScreen, RowsTakeTheirMeasuredHeightAndTheFooterFillsTheRest) {
    makeManager("2");
    manager->setApps(feed321());
    show();
    auto& table = screen->tableView();
    const double viewHeight = std::floor(screen->view()->frame().size.height);
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).size.height, 250) << "until the page is measured";
    EXPECT_EQ(table.tableFooterView()->frame().size.height, viewHeight - 250 - 90);
    // Reports a page size by hand in place of a real load. The row keeps the fraction, 120.6,
    // while the footer sum uses the whole number 120.
    ui::RecordingWebEngine::of(*screen->cells()[0]->webView()).finishLoad({320, 120.6});
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).size.height, 120.6);
    EXPECT_EQ(table.tableFooterView()->frame().size.height, viewHeight - 120 - 90);
    // A long page leaves the footer its own height.
    ui::RecordingWebEngine::of(*screen->cells()[0]->webView()).finishLoad({320, viewHeight});
    // A row as tall as the view would make the sum -90, so the lower bound of 50 applies.
    EXPECT_EQ(table.tableFooterView()->frame().size.height, 50);
}

// Walks one screen through check, searching, update, installing and back to update. The button
// state is read straight after a tap, but the title only after driver.advance(), which gives the
// button time to take on its new text.
TEST_F(UpdateScreen, TheStoreButtonFollowsACheckAndAnInstall) {
    testservice::UpdateFeedService feed;
    feed.start();
    makeManager("1.0");
    // Only the button starts a check here.
    manager->setUpdateSetting(kTolvekCheckManually);
    manager->setCheckForUpdateOnLaunch(false);
    // The port is asked for after feed.start(), so the manager is pointed at the running test
    // service.
    manager->setUpdateURL("http://127.0.0.1:" + std::to_string(feed.plainPort()) + "/");
    // Records the addresses the app asks to open, so the test can compare them and nothing leaves
    // the process.
    auto opener = std::make_shared<ui::RecordingUrlOpener>();
    ui::Application::sharedApplication().setUrlOpener(opener);
    show();
    EXPECT_EQ(screen->appStoreButtonState(), kTolvekButtonCheck);
    EXPECT_EQ(title(), "CHECK");
    EXPECT_TRUE(screen->storeButton()->isEnabled());

    // Held before the tap so that the reply cannot arrive early. Otherwise the check could be over
    // before the searching state is read.
    feed.hold();
    driver.tap(*screen->storeButton());
    EXPECT_TRUE(manager->isCheckInProgress());
    EXPECT_EQ(screen->appStoreButtonState(), kTolvekButtonSearching);
    EXPECT_FALSE(screen->storeButton()->isEnabled());
    feed.release();
    // The reply comes over a real connection, so this runs the loop until the manager reports the
    // check finished, for ten seconds at most. The later assertions depend on the result, hence
    // the ASSERT.
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return !manager->isCheckInProgress(); },
                                              std::chrono::seconds(10)));
    driver.advance(1);
    EXPECT_TRUE(manager->isUpdateAvailable());
    EXPECT_EQ(screen->appStoreButtonState(), kTolvekButtonUpdate);
    EXPECT_EQ(title(), "UPDATE");
    EXPECT_EQ(rows().size(), 2u) << "1.2 and 1.1 are newer than 1.0";

    // Over-the-air installation is refused here: the release page opens and
    // the button still offers the update.
    driver.tap(*screen->storeButton());
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened[0].rfind("http://127.0.0.1:", 0), 0u) << opener->opened[0];
    EXPECT_EQ(screen->appStoreButtonState(), kTolvekButtonUpdate);

    // An install the system takes: installing until the user comes back.
    manager->setAlternativeInstallURL("https://updates.pellam.test/install");
    manager->setUseAlternativeInstallURL(true);
    driver.tap(*screen->storeButton());
    // The newest entry is compared because the release page opened earlier is still in the list.
    EXPECT_EQ(opener->opened.back(), "https://updates.pellam.test/install");
    EXPECT_EQ(screen->appStoreButtonState(), kTolvekButtonInstalling);
    driver.advance(1);
    EXPECT_EQ(title(), "INSTALLING");
    // Stands for the user coming back to the app. The running build is still 1.0, so the button
    // offers the update again instead of staying on installing.
    NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
    driver.advance(1);
    EXPECT_EQ(screen->appStoreButtonState(), kTolvekButtonUpdate);
    EXPECT_EQ(title(), "UPDATE");
    // The screen goes before the feed stops, so it is no longer showing when the service
    // disappears.
    window->setRootViewController(nullptr);
    feed.stop();
}

// A store build gets the offline state and a disabled button, so the user has no way to start a
// check from this screen.
TEST_F(UpdateScreen, ScreenTellsTheManagerWhileItShowsAndAStoreBuildCannotCheck) {
    makeManager("2", /*appStore=*/true);
    show();
    EXPECT_EQ(manager->currentTolvekViewController(), screen);
    EXPECT_EQ(screen->appStoreButtonState(), kTolvekButtonOffline);
    EXPECT_FALSE(screen->storeButton()->isEnabled());
    window->setRootViewController(nullptr);
    // The fixture's screen pointer still holds the controller here. The manager must therefore
    // forget it because it stopped showing, not because it was destroyed, and that happens once
    // the queued work has run.
    driver.drain();
    EXPECT_EQ(manager->currentTolvekViewController(), nullptr);
}

TEST_F(UpdateScreen, SettingsComeUpAsASheetWithDoneOnAPhone) {
    makeManager("2");
    show();
    screen->openSettings();
    driver.advance(1);
    // The cast gives null both when nothing is presented and when something other than a
    // navigation controller is, so the ASSERT below covers both.
    auto* presented = dynamic_cast<ui::NavigationController*>(nav->presentedViewController());
    ASSERT_NE(presented, nullptr);
    ASSERT_NE(dynamic_cast<BWTolvekSettingsViewController*>(presented->topViewController()), nullptr);
    auto done = presented->topViewController()->navigationItem().rightBarButtonItem();
    ASSERT_NE(done, nullptr);
    // Fires the button's action directly. The advance after it lets the dismissal finish before
    // the presented controller is checked.
    done->sendAction();
    driver.advance(1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// Runs the same helpers with the tablet idiom. The inherited constructors of UpdateScreen take the
// idiom, and gtest needs a fixture it can build without arguments.
class UpdateScreenOnTablet : public UpdateScreen {
  protected:
    UpdateScreenOnTablet() : UpdateScreen(ui::UserInterfaceIdiom::Pad) {}
};

// On a tablet openSettings() is a toggle: the first call shows the popover and the second hides
// it.
TEST_F(UpdateScreenOnTablet, SettingsOpenAndCloseInAPopoverFromTheGear) {
    makeManager("2");
    show();
    screen->openSettings();
    driver.advance(1);
    ASSERT_NE(screen->settingsPopover(), nullptr);
    EXPECT_TRUE(screen->settingsPopover()->isPopoverVisible());
    EXPECT_EQ(screen->settingsPopover()->popoverContentSize(), (ui::Size{320, 440}));
    screen->openSettings();
    driver.advance(1);
    // Hiding does not drop the popover: the screen still returns it, and only its visibility
    // changes.
    EXPECT_FALSE(screen->settingsPopover()->isPopoverVisible());
}

}  // namespace
}  // namespace pellam::updatechecker::test
