// The facade: set-up once, the announcement after the first activation,
// opening, closing and toggling with their refusals, modal screens through
// the container, the language hook, stays-open, folders and the memory
// lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SidebarModelFixture.h"
#include "SidebarTestSupport.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "platform/foundation/AppHome.h"
#include "support/LogCapture.h"

namespace pellam::sidebar::test {
namespace {

using Names = std::vector<std::string>;

// Stands in for the drawer behind the facade's hooks: it answers from two flags and notes the
// calls it gets in order. The hooks shown have no setter for the row flag, so a test writes it
// directly.
class FakeDrawer : public ZSDrawerHooks {
  public:
    bool isSearchActive() const override { return searchActive; }
    void setSearchActive(bool active) override {
        searchActive = active;
        calls.push_back(active ? "search on" : "search off");
    }
    void reloadForLanguageChange() override { calls.push_back("reload"); }
    bool isUserDidSelectRow() const override { return rowSelected; }
    bool searchActive = false;
    bool rowSelected = false;
    Names calls;
};

class FacadeTest : public SidebarTest {
  public:
    explicit FacadeTest(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone) : SidebarTest(idiom) {}
    ~FacadeTest() override {
        // The skins are the process's: the next test starts without this one's.
        ZSImageAsset::sharedManager().setAssetTable(std::nullopt);
        ui::ImageSource::setCurrent(nullptr);
        ZorvelSidebarLocalization::sharedManager().setLanguageKey(std::nullopt);
    }

    ZorvelSidebar& facade() { return ZorvelSidebar::sharedManager(); }
    ZorvelSlidingViewController& container() { return *facade().slidingViewController(); }
    // 0 when the drawer is covered, 280 with the left side at normal coverage, negative when the
    // right side shows. It reads the controller in top, so it no longer describes the screen once
    // a test has put another one in with setTopViewController.
    double x() { return top->view()->frame().origin.x; }

    // Set up with a drawer attached, as the host does.
    void setUp() {
        // Tests call setUp themselves: gtest's own hook is SetUp with a capital, so this one does
        // not run by itself. A test that wants a tracker makes the set-up call on its own instead.
        ZorvelSidebar::setupWithMainWindow(window, nullptr, top, std::shared_ptr<ZSAnalyticsTracker>{});
        container().setUnderLeftViewController(std::make_shared<ui::ViewController>());
        facade().setDrawerHooks(drawer);
        driver.drain();
    }
    void announce() {
        ui::Application::sharedApplication().launch();
        driver.drain();
    }

    std::shared_ptr<ui::ViewController> top = std::make_shared<ui::ViewController>();
    std::shared_ptr<FakeDrawer> drawer = std::make_shared<FakeDrawer>();
};

TEST_F(FacadeTest, SetUpMakesTheContainerTheRootAndASecondSetUpThrows) {
    setUp();
    const auto first = facade().slidingViewController();
    EXPECT_EQ(window->rootViewController(), first);
    EXPECT_EQ(first->topViewController(), top);
    // The window is 320 wide, so a reveal of 280 leaves 40 of the top view in sight.
    EXPECT_EQ(first->revealAmounts().anchorRightReveal, 280);
    EXPECT_EQ(first->revealAmounts().anchorLeftPartialReveal, 55);
    EXPECT_TRUE(facade().showsShadowOnSlidingView());
    EXPECT_FALSE(facade().doneSetup()) << "set-up does not announce itself";
    EXPECT_EQ(facade().slidingViewPanGesture(), first->panGesture());

    auto other = std::make_shared<ui::ViewController>();
    try {
        ZorvelSidebar::setupWithMainWindow(window, nullptr, other, std::shared_ptr<ZSAnalyticsTracker>{});
        FAIL() << "a second set-up went through";
    } catch (const ZorvelSidebarAlreadyInitializedException& e) {
        EXPECT_STREQ(ZorvelSidebarAlreadyInitializedException::name(),
                     "ZorvelSidebarAlreadyInitializedException");
        EXPECT_EQ(
            e.reason(),
            "ZorvelSidebar has already been initialized for your application and can only be initizalied "
            "once.");
    }
    // The container, the window's root and the top screen are still those of the first set-up, so
    // a second call has to be refused before it changes any of them.
    EXPECT_EQ(facade().slidingViewController(), first);
    EXPECT_EQ(window->rootViewController(), first);
    EXPECT_EQ(first->topViewController(), top);
}

TEST_F(FacadeTest, OpensOnlyAfterTheFirstActivationAndOneLoopTurn) {
    setUp();
    test::NotificationLog log;
    pellam::test::LogCapture lines;
    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
    EXPECT_NE(lines.text().find("ZSidebar Error: CANNOT show sidebar since is NOT done SETUP."),
              std::string::npos);
    EXPECT_EQ(x(), 0);

    ui::Application::sharedApplication().launch();
    EXPECT_FALSE(facade().doneSetup()) << "announced one loop turn after the activation";
    // Still refused: the activation has happened, but the loop turn that announces the set-up has
    // not run. Opening depends on doneSetup, not on the activation itself.
    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
    EXPECT_EQ(x(), 0);
    driver.drain();
    EXPECT_TRUE(facade().doneSetup());
    EXPECT_EQ(log.take(), (Names{"ZorvelSidebarDoneSetupNotification"}));

    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
    EXPECT_EQ(x(), 280);
    EXPECT_TRUE(facade().isShowing());
    // A later activation announces nothing more.
    facade().applicationDidBecomeActive();
    driver.drain();
    // Both names come from the showSidebar call above, as take() had emptied the log before it.
    // What counts is that ZorvelSidebarDoneSetupNotification is not among them.
    EXPECT_EQ(log.take(), (Names{"ZSlidingViewUnderLeftWillAppear", "ZSlidingViewTopDidAnchorRight"}));
}

TEST_F(FacadeTest, TwoActivationsInOneLoopTurnAnnounceOnce) {
    setUp();
    test::NotificationLog log;
    // doneSetup is still false when the second activation arrives, because it changes one loop
    // turn later. A look at that flag alone, made at activation, would therefore queue the
    // announcement twice.
    facade().applicationDidBecomeActive();
    facade().applicationDidBecomeActive();
    driver.drain();
    EXPECT_EQ(log.take(), (Names{"ZorvelSidebarDoneSetupNotification"}));
}

TEST_F(FacadeTest, ShowSidebarMapsSideAndCoverageOntoTheAnchors) {
    setUp();
    announce();
    auto right = std::make_shared<ui::ViewController>();
    right->view()->setFrame({0, 0, 320, 100});
    facade().addRightSidebarWithViewController(right);
    struct Case {
        int side, coverage;
        bool opens;
        int shownSide, shownCoverage;
        double x;
    };
    // Side 0 is left and 1 is right; coverage 1 is normal, 2 partial and 3 the full width of 320.
    // The sign of x follows the side and its size the coverage, so {1, 2} gives -55. The last two
    // rows hold an unknown coverage and an unknown side: both are refused and the top view stays
    // at 0.
    const std::vector<Case> cases{
        {0, 1, true, 0, 1, 280}, {1, 1, true, 1, 1, -280}, {0, 2, true, 0, 2, 55}, {1, 2, true, 1, 2, -55},
        {0, 3, true, 0, 3, 320}, {1, 3, true, 1, 3, -320}, {0, 4, false, 0, 0, 0}, {2, 1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + "/" + std::to_string(c.coverage));
        facade().showSidebar(c.side, c.coverage, false);
        int side = -1;
        int coverage = -1;
        EXPECT_EQ(facade().uncoveredSidebar(&side, &coverage), c.opens);
        if (c.opens) {
            EXPECT_EQ(side, c.shownSide);
            EXPECT_EQ(coverage, c.shownCoverage);
        }
        EXPECT_EQ(x(), c.x);
        // Closing after each row gives the next one a covered start; otherwise a refused row would
        // find the drawer still open from the row before.
        facade().coverSidebarAnimated(false);
        driver.drain();
    }
    EXPECT_FALSE(facade().uncoveredSidebar(nullptr, nullptr));
}

TEST_F(FacadeTest, TheMenuButtonTogglesAndEndsASearchButNotWhileLocked) {
    setUp();
    announce();
    drawer->searchActive = true;
    facade().sidebarButtonTapped();
    // Checked before any time is advanced: the search ends in the tap itself, not when the drawer
    // has finished opening.
    EXPECT_EQ(drawer->calls, (Names{"search off"}));
    driver.advance(1);
    EXPECT_EQ(x(), 280);
    // Open: it closes and does not reopen.
    facade().sidebarButtonTapped();
    driver.advance(1);
    EXPECT_EQ(x(), 0);
    EXPECT_FALSE(facade().isShowing());

    facade().setTopViewLocked(true);
    EXPECT_FALSE(container().panGesture()->isEnabled());
    // The search is switched on again so that an unwanted "search off" would show. Both forms of
    // the button call are then tried, with and without a side.
    drawer->searchActive = true;
    drawer->calls.clear();
    facade().sidebarButtonTapped();
    facade().sidebarButtonTapped(ZorvelSidebarKindLeft);
    driver.advance(1);
    EXPECT_EQ(x(), 0);
    EXPECT_TRUE(drawer->calls.empty()) << "locked: not even the search ends";
    facade().setTopViewLocked(false);
    EXPECT_TRUE(container().panGesture()->isEnabled());
}

TEST_F(FacadeTest, TheSideToggleOpensTheOtherSideAndRefusesAnUnknownSide) {
    setUp();
    announce();
    auto right = std::make_shared<ui::ViewController>();
    right->view()->setFrame({0, 0, 320, 100});
    facade().addRightSidebarWithViewController(right);
    // This default is what a toggle of the right side uses, which is why the steps below expect
    // -55 and not -280.
    facade().setRightSidebarDefaultCoverage(ZorvelSidebarCoveragePartial);

    pellam::test::LogCapture lines;
    facade().sidebarButtonTapped(2);
    driver.advance(1);
    EXPECT_NE(lines.text().find("ZSidebar Error: Invalid ZorvelSidebarKind: 2"), std::string::npos);
    EXPECT_EQ(x(), 0);

    struct Step {
        int side;
        double x;
    };
    // Right opens at its default coverage; left while the right shows opens
    // the left; the side that shows closes.
    for (const Step& s : std::vector<Step>{{1, -55}, {0, 280}, {0, 0}, {0, 280}, {1, -55}, {1, 0}}) {
        facade().sidebarButtonTapped(s.side);
        driver.advance(1);
        EXPECT_EQ(x(), s.x) << "after the toggle of side " << s.side;
    }
}

TEST_F(FacadeTest, ModalScreensGoThroughTheContainerAndHideTheStrip) {
    setUp();
    announce();
    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
    ASSERT_FALSE(container().statusBar()->isHidden());
    auto sheet = std::make_shared<ui::ViewController>();
    facade().sidebarPresentModalViewController(sheet, false);
    driver.drain();
    EXPECT_TRUE(container().statusBar()->isHidden());
    EXPECT_EQ(container().presentedViewController(), sheet.get());
    facade().sidebarDismissModalViewControllerAnimated(false);
    driver.drain();
    EXPECT_FALSE(container().statusBar()->isHidden());
    EXPECT_EQ(container().presentedViewController(), nullptr);
}

TEST_F(FacadeTest, TheLanguageKeyReloadsTheDrawerOnlyWhenItChanges) {
    setUp();
    struct Step {
        std::optional<std::string> key;
        bool reloads;
    };
    // The second "de" equals the stored key and is skipped, while a missing key reloads even when
    // the key was missing already. Comparing old and new key alone would therefore fail the last
    // step.
    const std::vector<Step> steps{
        {"de", true}, {"de", false}, {"fr", true}, {std::nullopt, true}, {std::nullopt, true}};
    for (const Step& s : steps) {
        drawer->calls.clear();
        facade().setLanguageKey(s.key);
        EXPECT_EQ(!drawer->calls.empty(), s.reloads) << s.key.value_or("(none)");
        EXPECT_EQ(ZorvelSidebarLocalization::sharedManager().languageKey(), s.key) << "the texts follow";
    }
}

TEST_F(FacadeTest, ASkinReachesTheSkinsAtOnceAndIsAnnouncedOnTheMainQueue) {
    // The image source is in place before set-up, since the default background's image is checked
    // straight after it.
    ui::ImageSource::setCurrent(
        std::make_shared<NamedImageSource>(std::set<std::string>{"zs-background", "night"}));
    setUp();
    const auto& background = container().backgroundImageView();
    EXPECT_EQ(imageName(background->image()), "zs-background") << "the default skin's background";

    std::vector<ZSSkinTable> announced;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kZorvelSidebarSkinChangeNotification, nullptr,
        [&](const Notification& n) { announced.push_back(std::any_cast<ZSSkinTable>(n.userInfo)); });
    const ZSSkinTable night{{"Sidebar-Background", "night"}};
    facade().setSidebarSkin(night);
    EXPECT_EQ(facade().sidebarSkin(), night);
    // sidebarSkin() already gives the new table here, while observers have not been told. Code
    // that reacts to the notification runs only once the main queue does.
    EXPECT_TRUE(announced.empty()) << "announced on the main queue";
    driver.drain();
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, (std::vector<ZSSkinTable>{night}));
    EXPECT_EQ(imageName(background->image()), "night");
}

class RecordingTracker : public ZSAnalyticsTracker {
  public:
    bool startCalled() const override { return true; }
    // The option is a string and reaches logEventWithSpaceid as the number 42, so the text has to
    // be converted on the way.
    nlohmann::json configOption(const std::string&) const override { return "42"; }
    void logEventWithSpaceid(std::uint32_t spaceid, const std::string& name,
                             const nlohmann::json& params) override {
        // dump() writes a default json object with its keys sorted, which makes the recorded text
        // the same in whatever order the sender filled them in.
        events.push_back(std::to_string(spaceid) + " " + name + " " + params.dump());
    }
    Names events;
};

TEST_F(FacadeTest, ATapOnTheCoveredTopScreenClosesTheDrawerAndTellsTheTracker) {
    auto tracker = std::make_shared<RecordingTracker>();
    ZorvelSidebar::setupWithMainWindow(window, nullptr, top, tracker);
    container().setUnderLeftViewController(std::make_shared<ui::ViewController>());
    announce();
    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
    // With the top view at x 280 in a window 320 wide, a tap at x 300 falls on its visible 40 pt
    // edge and not on the drawer.
    driver.tap(*window, {300, 300});
    driver.advance(1);
    EXPECT_EQ(x(), 0);
    EXPECT_EQ(tracker->events,
              (Names{R"(42 tap {"_inc":"sb","outcm":"sidebar_dismissed","sec":"sidebar_menu"})"}));
}

TEST_F(FacadeTest, AModalScreenOverTheOpenDrawerLeavesItOpenAtItsCoverage) {
    setUp();
    announce();
    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoveragePartial, false);
    facade().sidebarPresentModalViewController(std::make_shared<ui::ViewController>(), false);
    driver.drain();
    // Presenting saves the coverage the drawer had, here partial. Dismissing anchors the top view
    // there again, at x 55, and sets the saved value back to 0, so that a later dismissal does not
    // open the drawer from an old one.
    EXPECT_EQ(container().preRotationCoverage(), ZorvelSidebarCoveragePartial);
    facade().sidebarDismissModalViewControllerAnimated(false);
    driver.drain();
    EXPECT_EQ(x(), 55);
    EXPECT_EQ(container().preRotationCoverage(), 0) << "used once";

    // Closed, the saved coverage is none and the return re-anchors nothing.
    facade().coverSidebarAnimated(false);
    facade().sidebarPresentModalViewController(std::make_shared<ui::ViewController>(), false);
    driver.drain();
    EXPECT_EQ(container().preRotationCoverage(), 0);
    facade().sidebarDismissModalViewControllerAnimated(false);
    driver.drain();
    EXPECT_EQ(x(), 0);
    EXPECT_FALSE(facade().isShowing());
}

TEST_F(FacadeTest, TheOlderSetUpTakesTheStoreIdentifierFromTheConfiguration) {
    // The process's instrumentation facade is not started here, so the
    // component runs without analytics.
    ZorvelSidebar::setupWithMainWindowSpaceID(window, nullptr, top, 954006174);
    EXPECT_EQ(facade().appID(), "577586159");
    EXPECT_EQ(facade().zorvelSidebarAnalytics(), nullptr);
    EXPECT_EQ(window->rootViewController(), facade().slidingViewController());
    // Both set-up calls share the once-only rule: this one is refused although it passes a
    // different number.
    EXPECT_THROW(ZorvelSidebar::setupWithMainWindowSpaceID(window, nullptr, top, 1),
                 ZorvelSidebarAlreadyInitializedException);
}

TEST_F(FacadeTest, VersionTextsComeFromTheSidebarInfoResource) {
    EXPECT_EQ(ZorvelSidebar::getVersion(), "3.2.0");
    EXPECT_EQ(ZorvelSidebar::getBuildNumber(), "3204");
}

TEST_F(FacadeTest, TheAppNameIsTheBundlesDisplayNameUntilOneIsStored) {
    EXPECT_EQ(facade().appName(), "Pellam");
    facade().setAppName("Mail");
    EXPECT_EQ(facade().appName(), "Mail");
    // An empty name counts as none stored and brings the bundle's display name back, so there is a
    // way to undo setAppName.
    facade().setAppName("");
    EXPECT_EQ(facade().appName(), "Pellam");
}

TEST_F(FacadeTest, TopScreenReplacedByADrawerRowIsMarked) {
    setUp();
    // The facade learns from the drawer's hooks whether a row caused the change, so the flag has
    // to be set before the screen is replaced.
    drawer->rowSelected = false;
    facade().setTopViewController(std::make_shared<ui::ViewController>());
    EXPECT_FALSE(container().isTopViewControllerChangedDueToRowSelected());
    drawer->rowSelected = true;
    facade().setTopViewController(std::make_shared<ui::ViewController>());
    EXPECT_TRUE(container().isTopViewControllerChangedDueToRowSelected());
}

TEST_F(FacadeTest, ShadowFlagAndStaysOpenOnAPhone) {
    setUp();
    facade().setShowsShadowOnSlidingView(false);
    EXPECT_EQ(top->view()->layer().shadowOpacity(), 0);
    facade().setShowsShadowOnSlidingView(true);
    EXPECT_EQ(top->view()->layer().shadowOpacity(), 0.75);

    pellam::test::LogCapture lines;
    // The refusal takes the form of a log line, not an exception, and the flag stays false. Phone
    // is the fixture's default idiom.
    facade().setSidebarStaysOpen(true);
    EXPECT_FALSE(facade().sidebarStaysOpen());
    EXPECT_NE(
        lines.text().find("ZSidebar Error: Can't make sidebar stay open on UIUserInterfaceIdiomPhone device"),
        std::string::npos);
}

class TabletFacadeTest : public FacadeTest {
  public:
    TabletFacadeTest() : FacadeTest(ui::UserInterfaceIdiom::Pad) {}
};

TEST_F(TabletFacadeTest, StaysOpenOnATabletKeepsTheTopViewBesideTheDrawer) {
    setUp();
    announce();
    facade().setSidebarStaysOpen(true);
    EXPECT_TRUE(facade().sidebarStaysOpen());
    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
    // In a window 768 wide the top view narrows to 488, so that it fits beside the 280 pt drawer.
    // It also gets no cover view, unlike the phone's covered top screen, where a tap closes the
    // drawer.
    EXPECT_EQ(top->view()->frame().size.width, 768 - 280);
    EXPECT_EQ(container().topCoverView(), nullptr) << "the top view keeps taking touches";
}

TEST_F(FacadeTest, FoldersAreMadeUnderTheApplicationsFolders) {
    const std::filesystem::path documents = facade().documentsDirectory();
    const std::filesystem::path caches = facade().cachesDirectory();
    EXPECT_EQ(documents, AppHome::documents() / "ZSidebar");
    EXPECT_EQ(caches, AppHome::caches() / "ZSidebar");
    EXPECT_TRUE(std::filesystem::is_directory(documents));
    EXPECT_TRUE(std::filesystem::is_directory(caches));
}

TEST(ZSMemoryFigures, LinesAndParsing) {
    // The figures go in as bytes and come out divided by 1024. The optional fourth argument is the
    // earlier reading; with it the line ends in the change, 3072 - 2048 = 1024.
    EXPECT_EQ(ZSMemoryLine("PRE-SETUP", 4096 * 1024, 2048 * 1024),
              "MEM PRE-SETUP free: 4096 Kb used 2048 Kb");
    EXPECT_EQ(ZSMemoryLine("POST-SETUP", 0, 3072 * 1024, 2048 * 1024),
              "MEM POST-SETUP free: 0 Kb used 3072 Kb diff 1024 Kb");
    // Memory given back shows as a negative change.
    EXPECT_EQ(ZSMemoryLine("POST-SETUP", 0, 2044 * 1024, 2048 * 1024),
              "MEM POST-SETUP free: 0 Kb used 2044 Kb diff -4 Kb");

    // MemFree is the line that counts, not MemTotal or MemAvailable, and its kB value is turned
    // into bytes. A text without that line gives nullopt and not 0, so a failed reading cannot
    // pass for having no free memory.
    EXPECT_EQ(ZSFreeBytesFromMeminfo("MemTotal:  16000 kB\nMemFree:     1234 kB\nMemAvailable: 9 kB\n"),
              1234u * 1024);
    EXPECT_EQ(ZSFreeBytesFromMeminfo("MemTotal: 16000 kB\n"), std::nullopt);
    // The second field, 321, is the resident size in pages: at 4096 bytes a page it makes 1314816.
    EXPECT_EQ(ZSResidentBytesFromStatm("5000 321 100 1 0 400 0\n", 4096), 321u * 4096);
    EXPECT_EQ(ZSResidentBytesFromStatm("", 4096), std::nullopt);
}

TEST_F(FacadeTest, SetUpLogsTheMemoryLinesOnlyAtTheDebugLevel) {
    pellam::test::LogCapture lines;
    ZSLogger::setLogLevel(1);
    ZorvelSidebar::setupWithMainWindow(window, nullptr, top, std::shared_ptr<ZSAnalyticsTracker>{});
    // The capture keeps collecting through both set-ups, so this check has to run before the one
    // at the debug level.
    EXPECT_EQ(lines.text().find("MEM "), std::string::npos);

    // Without this reset the second set-up would throw, as a facade can be set up once.
    ZorvelSidebar::resetSharedManager();
    ZSLogger::setLogLevel(0);
    ZorvelSidebar::setupWithMainWindow(window, nullptr, std::make_shared<ui::ViewController>(),
                                       std::shared_ptr<ZSAnalyticsTracker>{});
    EXPECT_NE(lines.text().find("ZSidebar Debug: MEM PRE-SETUP free: "), std::string::npos);
    EXPECT_NE(lines.text().find("ZSidebar Debug: MEM POST-SETUP free: "), std::string::npos);
    EXPECT_GT(facade().memoryUsed(), 0u);
    EXPECT_GT(facade().memoryAvailable(), 0u);
}

}  // namespace
}  // namespace pellam::sidebar::test
