// The drawer table: how the facade attaches it, what it shows for a host that
// answers everything and for one that answers nothing, where taps go and
// what they log, the selected-row marker, section reloads by type, the
// action button of a row that moved, the identity row, the footer and the
// mail row.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "DrawerTestSupport.h"
#include "ZorvelSidebar/ZSDrawerEvents.h"
#include "ZorvelSidebar/ZSNavigationBar.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZorvelSidebarFooterCell.h"
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::sidebar::test {
namespace {

using Paths = std::set<ui::IndexPath>;

std::string viewImageName(const ui::View* view) {
    auto* image = dynamic_cast<const ui::ImageView*>(view);
    return image && image->image() ? image->image()->name : "";
}

// A default header's title; "" for a header without one.
std::string headerTitle(const ui::View* view) {
    auto* header = dynamic_cast<const ZorvelSidebarSectionHeaderView*>(view);
    if (!header) return "(not a default header)";
    return header->label() ? header->label()->text() : "";
}

std::string headerAccessibility(const ui::View* view) {
    auto* header = dynamic_cast<const ZSDrawerSectionHeaderView*>(view);
    return header && header->accessibilityLabel() ? *header->accessibilityLabel() : "";
}

// ---- attaching ----------------------------------------------------------------------------

// The drawer is the root of a 320 pt navigation controller with the skinned
// bar, hidden, under the container's top view; it knows the container, it
// is the facade's drawer hooks, and the handle reaches its table.
TEST_F(DrawerTest, AttachingPutsTheDrawerUnderTheTopViewInANavigationController) {
    host.sections = mailFolders();
    attach();
    const auto& navigation = facade().sidebarNavController();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(facade().slidingViewController()->underLeftViewController(), navigation);
    EXPECT_EQ(navigation->topViewController(), &drawer());
    EXPECT_EQ(navigation->view()->frame().size.width, 320);
    EXPECT_EQ(navigation->view()->frame().size.height,
              facade().slidingViewController()->view()->bounds().size.height);
    EXPECT_NE(dynamic_cast<ZSNavigationBar*>(&navigation->navigationBar()), nullptr);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_EQ(drawer().slidingViewController(), facade().slidingViewController());
    EXPECT_EQ(facade().drawerHooks().get(), static_cast<ZSDrawerHooks*>(&drawer()));
    EXPECT_EQ(facade().sidebarNavigationController().sidebarNavTableView(), drawer().tableView());
    EXPECT_EQ(drawer().nibName(), kZorvelSidebarNavViewControllerNib);
}

// A screen pushed inside the drawer finds the drawer, though on the
// drawer's stack it is the drawer's sibling; the host's own screen finds
// none.
TEST_F(DrawerTest, AScreenPushedInsideTheDrawerFindsIt) {
    attach();
    auto pushed = std::make_shared<ui::ViewController>();
    facade().sidebarNavigationController().pushViewControllerOnSidebar(pushed, true);
    driver.advance(1);
    EXPECT_EQ(sidebarViewController(*pushed), &drawer());
    EXPECT_EQ(sidebarViewController(*top), nullptr);
    // The pushed screen has the bar; back on the drawer it is hidden again.
    EXPECT_FALSE(facade().sidebarNavController()->isNavigationBarHidden());
    facade().sidebarNavController()->popViewControllerAnimated(false);
    driver.drain();
    EXPECT_TRUE(facade().sidebarNavController()->isNavigationBarHidden());
}

// ---- contents --------------------------------------------------------------------------------

// With the mail shell's answers: two host sections make five table
// sections, the host's headers and footers are used as they are, the
// product rows show titles, counts, the Trash row's action button and the
// shadow on each section's last row.
TEST_F(DrawerTest, ContentsWithEveryAnswer) {
    host.sections = mailFolders();
    host.answersLooks = true;
    host.tools = 29;
    attach();
    ui::TableView& t = table();
    ASSERT_EQ(t.numberOfSections(), 5);
    struct Section {
        int section;
        double headerHeight;
        std::string headerImage;
        double footerHeight;
        std::string footerImage;
    };
    const Section sections[] = {
        {0, 0, "", 0, ""},         {1, 1, "product 0", 3, "footer 0"}, {2, 28, "product 1", 3, "footer 1"},
        {3, 28, "type 16", 0, ""}, {4, 28, "type 32", 0, ""},
    };
    for (const Section& s : sections) {
        SCOPED_TRACE(s.section);
        EXPECT_EQ(t.rectForHeaderInSection(s.section).size.height, s.headerHeight);
        EXPECT_EQ(viewImageName(t.headerViewForSection(s.section)), s.headerImage);
        EXPECT_EQ(t.rectForFooterInSection(s.section).size.height, s.footerHeight);
        EXPECT_EQ(viewImageName(t.footerViewForSection(s.section)), s.footerImage);
    }
    EXPECT_EQ(t.rectForRowAtIndexPath({0, 0}).size.height, ZorvelSidebarIdentityCell::kHeight);
    EXPECT_EQ(t.rectForRowAtIndexPath({1, 0}).size.height, 44);

    struct Row {
        ui::IndexPath path;
        std::string title;
        std::string badge;  // "" hidden
        int accessory;
        bool shadow;
    };
    const Row rows[] = {
        {{1, 0}, "Inbox (3)", "3", 0, false},
        {{1, 1}, "Drafts", "", 0, true},
        {{2, 0}, "Trash", "", 3, false},
        {{2, 1}, "Holiday", "", 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        auto& c = cell<ZorvelSidebarProductNavigationCell>(r.path.section, r.path.row);
        EXPECT_EQ(c.rowName().text(), r.title);
        EXPECT_EQ(c.badgeView().isHidden() ? "" : c.badgeView().badgeTitle().text(), r.badge);
        EXPECT_EQ(c.sidebarCellAccessoryType(), r.accessory);
        EXPECT_EQ(!c.shadowImage().isHidden(), r.shadow);
    }
    auto& trash = cell<ZorvelSidebarProductNavigationCell>(2, 0);
    ASSERT_TRUE(trash.accessoryImage().image());
    EXPECT_EQ(trash.accessoryImage().image()->name, "sdbr-icn-empty");
    // The count starts where the title's text ends.
    auto& inbox = cell<ZorvelSidebarProductNavigationCell>(1, 0);
    EXPECT_EQ(inbox.badgeView().leftAlignedMinX(),
              static_cast<std::uint32_t>(
                  inbox.rowName().frame().origin.x +
                  ui::TextMeasurer::current().widthOfLine("Inbox (3)", inbox.rowName().font())));
}

// Without answers the drawer falls back: a host with no sections has no
// product sections; headers are the drawer's own (20 pt with a title, 10
// without; the tools header thin and untitled in a drawer of two sections),
// no footers, no shadows, no accessories.
TEST_F(DrawerTest, FallbacksForAHostThatAnswersLittleOrNothing) {
    struct Header {
        double height;
        std::string title;
        std::string accessibility;
    };
    struct Case {
        const char* what;
        int mask;
        std::optional<std::vector<HostSection>> sections;
        std::vector<Header> headers;
    };
    const std::vector<HostSection> titledAndNot = {{std::nullopt, {{"Inbox"}}}, {"Folders", {{"Trash"}}}};
    const Case cases[] = {
        {"nothing answered",
         53,
         std::nullopt,
         {{0, "(not a default header)", ""}, {20, "Apps", "Apps, Heading"}, {20, "Tools", "Tools, Heading"}}},
        {"identity and tools only",
         33,
         std::nullopt,
         {{0, "(not a default header)", ""}, {10, "", "Tools, Heading"}}},
        {"sections with and without a title",
         53,
         titledAndNot,
         {{0, "(not a default header)", ""},
          {10, "", ""},
          {20, "Folders", ""},
          {20, "Apps", "Apps, Heading"},
          {20, "Tools", "Tools, Heading"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        host.mask = c.mask;
        host.sections = c.sections;
        host.tools = 1;
        attach();
        ui::TableView& t = table();
        ASSERT_EQ(t.numberOfSections(), static_cast<int>(c.headers.size()));
        for (int s = 0; s < t.numberOfSections(); ++s) {
            SCOPED_TRACE(s);
            const Header& h = c.headers[static_cast<std::size_t>(s)];
            EXPECT_EQ(t.rectForHeaderInSection(s).size.height, h.height);
            if (h.height > 0) {
                EXPECT_EQ(headerTitle(t.headerViewForSection(s)), h.title);
                EXPECT_EQ(headerAccessibility(t.headerViewForSection(s)), h.accessibility);
            }
            EXPECT_EQ(t.rectForFooterInSection(s).size.height, 0);
            for (ui::TableViewCell* shown : t.visibleCells()) {
                auto* row = dynamic_cast<ZorvelSidebarCell*>(shown);
                if (!row) continue;
                EXPECT_TRUE(row->shadowImage().isHidden());
                // App rows show their OPEN or FREE pill whatever the host
                // answers.
                if (!dynamic_cast<ZorvelSidebarPortfolioNavigationCell*>(row)) {
                    EXPECT_EQ(row->sidebarCellAccessoryType(), ZorvelSidebarCellAccessoryNone);
                }
            }
        }
    }
}

// A host that makes its own product cells gets them shown as they are, at
// the height it answers, else at the height of its cell.
TEST_F(DrawerTest, AHostsOwnCellsShowAsTheyAre) {
    class CellHost : public TestHost {
      public:
        using TestHost::TestHost;
        std::optional<ui::TableViewCellPtr> cellForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                   ui::IndexPath p) override {
            auto cell = std::make_shared<ui::TableViewCell>();
            cell->setFrame({0, 0, 320, 60});
            cell->textLabel().setText("host " + TestHost::path(p));
            return cell;
        }
        std::optional<double> heightForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                       ui::IndexPath p) override {
            if (p.row == 0) return 30.0;
            return std::nullopt;
        }
    };
    CellHost cellHost(log);
    cellHost.mask = 1 | 4;
    cellHost.sections = std::vector<HostSection>{{std::nullopt, {{"A"}, {"B"}}}};
    driver.setFinishesAnimationsAtOnce(true);
    ZorvelSidebar::setupWithMainWindow(window, nullptr, top, tracker);
    facade().addNavigationSidebarWithDataSource(&cellHost, &cellHost);
    table().layoutIfNeeded();
    EXPECT_EQ(cell(1, 0).textLabel().text(), "host 0.0");
    EXPECT_EQ(cell(1, 1).textLabel().text(), "host 0.1");
    EXPECT_EQ(table().rectForRowAtIndexPath({1, 0}).size.height, 30);
    EXPECT_EQ(table().rectForRowAtIndexPath({1, 1}).size.height, 60);
}

// The Apps rows are the bundled list without the running app.
TEST_F(DrawerTest, TheAppsRowsLeaveOutTheRunningApp) {
    host.mask = 1 | 16;
    attach();
    std::vector<std::string> names;
    for (const auto& row : *drawer().portfolioData()) names.push_back(row->rowName.value_or(""));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "Mail");
    EXPECT_EQ(cell<ZorvelSidebarPortfolioNavigationCell>(1, 0).productName().text(), "Mail");

    startOver();
    facade().setAppID(std::to_string(ZSMailAppStoreID()));
    attach();
    for (const auto& row : *drawer().portfolioData()) EXPECT_NE(row->rowName, "Mail");
}

// ---- taps ------------------------------------------------------------------------------------------

class DrawerTapTest : public DrawerTest {
  public:
    // The rows that show the selected-row marker now.
    Paths markedRows() {
        Paths marked;
        for (ui::TableViewCell* shown : table().visibleCells()) {
            const ZSImageSkin* marker = nullptr;
            if (auto* p = dynamic_cast<ZorvelSidebarProductNavigationCell*>(shown))
                marker = &p->selectedView();
            if (auto* p = dynamic_cast<ZorvelSidebarPortfolioNavigationCell*>(shown))
                marker = &p->selectedView();
            if (marker && !marker->isHidden()) marked.insert(*table().indexPathForCell(*shown));
        }
        return marked;
    }
    void tapRow(int section, int row) {
        driver.tap(cell(section, row));
        // Replacing the top screen closes the drawer: open it again.
        facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
        driver.drain();
    }
};

// The marker moves to a tapped row only when the host replaced its top
// screen during the tap, and shows on one row at a time, also after the
// rows are drawn again.
TEST_F(DrawerTapTest, TheSelectedRowMarkerFollowsTapsThatReplaceTheTopScreen) {
    host.mask = 1 | 4 | 32;
    host.tools = 1;
    host.sections = mailFolders();
    // Drafts and Holiday open a screen of their own; Inbox does not.
    host.onSelect = [this](ui::IndexPath p) {
        if (p.row == 1) facade().setTopViewController(std::make_shared<ui::ViewController>());
    };
    attach();
    struct Step {
        ui::IndexPath tapped;
        Paths marked;
    };
    const Step steps[] = {
        {{1, 0}, {}},       {{1, 1}, {{1, 1}}}, {{2, 1}, {{2, 1}}},
        {{1, 0}, {{2, 1}}}, {{3, 0}, {{2, 1}}},  // Settings presents over the drawer
        {{0, 0}, {{2, 1}}},                      // the identity placeholder does nothing
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(TestHost::path(step.tapped));
        tapRow(step.tapped.section, step.tapped.row);
        EXPECT_EQ(markedRows(), step.marked);
        EXPECT_FALSE(drawer().isUserDidSelectRow());
        EXPECT_FALSE(facade().slidingViewController()->isTopViewControllerChangedDueToRowSelected());
    }
    facade().sidebarNavigationController().reloadProductNavigationData();
    table().reloadData();
    table().layoutIfNeeded();
    EXPECT_EQ(markedRows(), (Paths{{2, 1}}));

    // A folder inserted above the marked row moves its cell down without
    // filling it again; the next move still leaves one row marked.
    (*host.sections)[1].rows.insert((*host.sections)[1].rows.begin(), HostRow{"Archive"});
    ASSERT_FALSE(table().insertRowsAtIndexPaths({{2, 0}}, ui::TableViewRowAnimation::None));
    table().layoutIfNeeded();
    ASSERT_EQ(markedRows(), (Paths{{2, 2}}));
    tapRow(1, 1);
    EXPECT_EQ(markedRows(), (Paths{{1, 1}}));
}

// A product row's event names the row by the host's analytics title, never
// by the shown folder name, and "custom" where the host gives none; its
// section's title goes along only when there is one. The event comes before
// the host hears of the tap.
TEST_F(DrawerTapTest, ProductRowEvents) {
    struct Case {
        const char* what;
        bool answersLooks;
        ui::IndexPath tapped;
        nlohmann::json params;
    };
    const Case cases[] = {
        {"system folder, untitled section", true, {1, 0}, {{"section", 0}, {"row", 0}, {"title", "Inbox"}}},
        {"system folder, titled section",
         true,
         {2, 0},
         {{"section", 1}, {"row", 0}, {"title", "Trash"}, {"parent", "Folders"}}},
        {"the user's folder",
         true,
         {2, 1},
         {{"section", 1}, {"row", 1}, {"title", "custom"}, {"parent", "Folders"}}},
        {"a host without analytics titles", false, {1, 0}, {{"section", 0}, {"row", 0}, {"title", "custom"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        host.mask = 1 | 4;
        host.sections = mailFolders();
        host.answersLooks = c.answersLooks;
        attach();
        log.clear();
        tracker->events.clear();
        tapRow(c.tapped.section, c.tapped.row);
        nlohmann::json expected = c.params;
        expected["_inc"] = "sb";
        expected["sec"] = SidebarProductNavCell;
        expected["outcm"] = GenericOutcomeDelegate;
        ASSERT_EQ(tracker->events.size(), 1u);
        EXPECT_EQ(tracker->events.front(), expected);
        const ui::IndexPath hostPath{c.tapped.section - 1, c.tapped.row};
        EXPECT_EQ(log, (CallLog{"event sidebar_product_nav_cell generic_outcome_delegate",
                                "select " + TestHost::path(hostPath)}));
    }
}

// Tools rows: Settings, Help and Send Feedback log before the host hears;
// Share and Rate ask the host first, and a host that claims the tap
// suppresses the Rate event.
TEST_F(DrawerTapTest, ToolsRowTaps) {
    struct Case {
        int row;
        std::optional<bool> hostAnswer;
        CallLog expected;
    };
    const Case cases[] = {
        {0, std::nullopt, {"event sidebar_tools sidebar_show_settings", "tool 1"}},
        {1, true, {"event sidebar_tools sidebar_show_help", "tool 2"}},
        {2, false, {"event sidebar_tools sidebar_send_feedback", "tool 4"}},
        {3, true, {"tool 8"}},
        {3, false, {"tool 8"}},
        {4, true, {"tool 16"}},
        {4, false, {"tool 16", "event sidebar_tools sidebar_rate"}},
        {4, std::nullopt, {"tool 16", "event sidebar_tools sidebar_rate"}},
    };
    host.mask = 1 | 32;
    host.tools = 31;
    attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + (c.hostAnswer ? (*c.hostAnswer ? " yes" : " no") : " none"));
        host.toolsAnswer = c.hostAnswer;
        log.clear();
        tracker->events.clear();
        tapRow(1, c.row);
        EXPECT_EQ(log, c.expected);
        for (const auto& event : tracker->events) EXPECT_EQ(event.value("row", -1), c.row);
        EXPECT_FALSE(table().indexPathForSelectedRow());
    }
}

// The action button acts on the row its cell shows when it is tapped: after
// a row was inserted above it (the cell moved without being filled again)
// and after the cell was filled again several times, one tap is one call
// for the row it now shows.
TEST_F(DrawerTapTest, TheActionButtonActsOnTheRowItsCellShowsNow) {
    host.mask = 1 | 4;
    host.answersLooks = true;
    host.sections = std::vector<HostSection>{
        {std::nullopt, {{"Inbox"}, {"Trash", std::nullopt, 3, "Trash"}, {"Spam", std::nullopt, 3, "Spam"}}}};
    attach();
    auto& trash = cell<ZorvelSidebarProductNavigationCell>(1, 1);
    driver.tap(trash.actionButton());

    (*host.sections)[0].rows.insert((*host.sections)[0].rows.begin(), HostRow{"Drafts"});
    ASSERT_FALSE(table().insertRowsAtIndexPaths({{1, 0}}, ui::TableViewRowAnimation::None));
    driver.drain();
    table().layoutIfNeeded();
    ASSERT_EQ(table().indexPathForCell(trash), (ui::IndexPath{1, 2}));
    EXPECT_EQ(trash.rowName().text(), "Trash");
    driver.tap(trash.actionButton());

    for (int i = 0; i < 3; ++i) facade().sidebarNavigationController().reloadProductNavigationData();
    table().layoutIfNeeded();
    driver.tap(cell<ZorvelSidebarProductNavigationCell>(1, 2).actionButton());
    EXPECT_EQ(log, (CallLog{"action 0.1", "action 0.2", "action 0.2"}));
}

// The app-row event: the Apps section sends the outcome as it is, the
// Related Apps section its own names for the three portfolio outcomes and
// nothing for others; no other section sends one. A record without an
// internal name sends no title.
TEST(DrawerEventsTest, AppRowEvents) {
    ZorvelPortfolioData named;
    named.internalName = "weather";
    const ZorvelPortfolioData unnamed;
    struct Case {
        const ZorvelPortfolioData* record;
        int sectionType;
        std::string outcome;
        std::optional<ZSDrawerEvent> event;
    };
    const nlohmann::json withTitle = {{"level", "1"}, {"row", 2}, {"title", "weather"}};
    const nlohmann::json withoutTitle = {{"level", "1"}, {"row", 2}};
    const Case cases[] = {
        {&named, 16, PortfolioOutcomeApp,
         ZSDrawerEvent{SidebarPortfolioNavCell, "tap", "portfolio_app", withTitle}},
        {&named, 16, "anything", ZSDrawerEvent{SidebarPortfolioNavCell, "tap", "anything", withTitle}},
        {&unnamed, 16, PortfolioOutcomeBrowser,
         ZSDrawerEvent{SidebarPortfolioNavCell, "tap", "portfolio_browser", withoutTitle}},
        {&named, 8, PortfolioOutcomeApp,
         ZSDrawerEvent{SidebarRelatedPortfolioNavCell, "tap", "related_portfolio_app", withTitle}},
        {&named, 8, PortfolioOutcomeAppStore,
         ZSDrawerEvent{SidebarRelatedPortfolioNavCell, "tap", "related_portfolio_app_store", withTitle}},
        {&named, 8, PortfolioOutcomeBrowser,
         ZSDrawerEvent{SidebarRelatedPortfolioNavCell, "tap", "related_portfolio_browser", withTitle}},
        {&named, 8, "anything", std::nullopt},
        {&named, 4, PortfolioOutcomeApp, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectionType) + " " + c.outcome);
        EXPECT_EQ(ZSAnalyticsPortfolioEvent(*c.record, {1, 2}, c.sectionType, c.outcome), c.event);
    }
}

// ---- section reloads ----------------------------------------------------------------------------

// A drawer that notes which table sections the table asks cells of again.
class RecordingDrawer : public ZorvelSidebarNavViewController {
  public:
    using ZorvelSidebarNavViewController::ZorvelSidebarNavViewController;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override {
        asked.insert(indexPath.section);
        return ZorvelSidebarNavViewController::cellForRowAtIndexPath(table, indexPath);
    }
    std::set<int> asked;
};

// Each type bit reloads the table sections of that type, wherever the
// host's own sections put them: after a product entry of three sections
// the related, apps and tools sections sit two table sections further down
// than their places in the section list. A mask the host does not show
// reloads nothing.
TEST_F(DrawerTest, SectionReloadsLandOnTheSectionsOfEachType) {
    struct Case {
        int hostMask;
        unsigned productSections;
        int reload;
        std::set<int> sections;
    };
    const Case cases[] = {
        {63, 1, 1, {0}},
        {63, 1, 2, {1}},
        {63, 1, 4, {2}},
        {63, 1, 8, {3}},
        {63, 1, 16, {4}},
        {63, 1, 32, {5}},
        {63, 3, 1, {0}},
        {63, 3, 2, {1}},
        {63, 3, 4, {2, 3, 4}},
        {63, 3, 8, {5}},
        {63, 3, 16, {6}},
        {63, 3, 32, {7}},
        {63, 3, 4 | 32, {2, 3, 4, 7}},
        {55, 3, 8, {}},
        {55, 3, 8 | 32, {6}},
    };
    ZorvelSidebar::setupWithMainWindow(window, nullptr, top, tracker);
    for (const Case& c : cases) {
        SCOPED_TRACE("host mask " + std::to_string(c.hostMask) + ", " + std::to_string(c.productSections) +
                     " product sections, reload " + std::to_string(c.reload));
        host.mask = c.hostMask;
        host.tools = 1;
        host.sections = std::vector<HostSection>(c.productSections, HostSection{std::nullopt, {{"Folder"}}});
        facade().setNavigationDataSource(&host);
        facade().setNavigationDelegate(&host);
        auto recording = std::make_shared<RecordingDrawer>(facade(), kZorvelSidebarNavViewControllerNib);
        recording->relatedPortfolioData()->push_back(std::make_shared<ZorvelPortfolioData>());
        // Tall enough for every row to be on screen.
        recording->view()->setFrame({0, 0, 320, 4000});
        recording->tableView()->layoutIfNeeded();
        recording->asked.clear();
        recording->reloadDataForSidebarSections(c.reload, ui::TableViewRowAnimation::None);
        recording->tableView()->layoutIfNeeded();
        EXPECT_EQ(recording->asked, c.sections);
    }
}

// ---- identity row, footer, mail row -------------------------------------------------------------------

// The identity row shows the handle's values: the name with or without a
// subtitle (the title back in the middle once a subtitle is gone), "Sign
// In" without a name, the picture or the anonymous icon for the state.
TEST_F(DrawerTest, TheIdentityRowShowsTheHandlesValues) {
    attach();
    auto* user = dynamic_cast<ZorvelSidebarIdentityCellUser*>(drawer().identityCell().get());
    ASSERT_NE(user, nullptr);
    auto& handle = facade().sidebarNavigationController();
    const auto picture = ui::Image::imageNamed("picture");
    struct Step {
        const char* what;
        std::optional<std::string> name;
        std::optional<std::string> subtitle;
        ui::ImagePtr image;
        std::string title;
        ui::Rect titleFrame;
        bool subtitleShows;
        std::string pictureSkin;  // "" when the picture is the handle's
    };
    const Step steps[] = {
        {"signed out", std::nullopt, std::nullopt, nullptr, "Sign In",
         ZorvelSidebarIdentityCellUser::kTitleFrame, false, "Sidebar-Identity-Icon-Anonymous-Signed-Out"},
        {"name and subtitle", "Pat", "pat@example.com", nullptr, "Pat",
         ZorvelSidebarIdentityCellUser::kTitleFrameWithSubtitle, true,
         "Sidebar-Identity-Icon-Anonymous-Signed-In"},
        {"subtitle gone", "Pat", std::nullopt, picture, "Pat", ZorvelSidebarIdentityCellUser::kTitleFrame,
         false, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        handle.setIdentityBarSubtitle(s.subtitle);
        handle.setUserName(s.name, s.image);
        EXPECT_EQ(user->mainTitle().text(), s.title);
        EXPECT_EQ(user->mainTitle().frame(), s.titleFrame);
        EXPECT_EQ(!user->subTitle().isHidden(), s.subtitleShows);
        if (s.subtitleShows) {
            EXPECT_EQ(user->subTitle().text(), *s.subtitle);
        }
        if (s.image) {
            EXPECT_EQ(user->userProfilePic().image(), s.image);
        } else {
            EXPECT_EQ(user->userProfilePic().skinName().value_or(""), s.pictureSkin);
        }
        EXPECT_EQ(user->profilePicOverlay().isHidden(), s.image == nullptr);
    }
}

// Without the identity bit the row is the plain bar, with nothing to fill.
TEST_F(DrawerTest, WithoutTheIdentityBitTheRowIsThePlainBar) {
    host.mask = 4 | 32;
    attach();
    ASSERT_TRUE(drawer().identityCell());
    EXPECT_EQ(dynamic_cast<ZorvelSidebarIdentityCellUser*>(drawer().identityCell().get()), nullptr);
    EXPECT_EQ(table().numberOfRowsInSection(0), 1) << "the placeholder row is there all the same";
}

// The footer shows the logo and the copyright line of this year with the
// words for the terms and the privacy policy, in the language in force.
TEST_F(DrawerTest, TheFooterFollowsTheLogoAndTheLanguage) {
    attach();
    const auto& footer = drawer().mainFooterView();
    ASSERT_TRUE(footer);
    EXPECT_EQ(table().tableFooterView(), footer);
    EXPECT_EQ(footer->delegate(), static_cast<ZorvelSidebarFooterViewDelegate*>(&drawer()));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string year = std::to_string(local.tm_year + 1900);
    EXPECT_EQ(footer->copyright(), "\xC2\xA9 " + year + " Zorvel! Inc. | Terms | Privacy");
    auto logo = ui::Image::imageNamed("logo");
    facade().sidebarNavigationController().setAppLogo(logo);
    EXPECT_EQ(footer->logoImage().image(), logo);
    const int tools = table().numberOfSections() - 1;
    EXPECT_EQ(headerTitle(table().headerViewForSection(tools)), "Tools");
    facade().setLanguageKey("de");
    EXPECT_EQ(footer->copyright(), "\xC2\xA9 " + year + " Zorvel! Inc. | AGB | Datenschutz");
    // The rows and headers are drawn again in the new language.
    table().layoutIfNeeded();
    EXPECT_EQ(headerTitle(table().headerViewForSection(tools)), "Werkzeuge");
}

// The mail row goes first in the Apps section, once, and hides the
// identity row's mail button; a host that is the mail app gets no row.
TEST_F(DrawerTest, DemotingMailPutsTheMailAppFirstOnce) {
    for (const bool hostIsMail : {false, true}) {
        SCOPED_TRACE(hostIsMail ? "the host is the mail app" : "another host");
        startOver();
        if (hostIsMail) facade().setAppID(std::to_string(ZSMailAppStoreID()));
        host.mask = 1 | 16;
        attach();
        const std::size_t before = drawer().portfolioData()->size();
        facade().demoteMailFeature(false);
        EXPECT_EQ(drawer().portfolioData()->size(), before);
        facade().demoteMailFeature(true);
        auto* user = dynamic_cast<ZorvelSidebarIdentityCellUser*>(drawer().identityCell().get());
        ASSERT_NE(user, nullptr);
        EXPECT_TRUE(user->mailButton().isHidden());
        int mailRows = 0;
        for (const auto& row : *drawer().portfolioData()) {
            if (auto* app = dynamic_cast<ZorvelPortfolioData*>(row.get());
                app && app->appID == ZSMailAppStoreID())
                ++mailRows;
        }
        EXPECT_EQ(mailRows, hostIsMail ? 0 : 1);
        if (!hostIsMail) {
            const auto* first = dynamic_cast<ZorvelPortfolioData*>(drawer().portfolioData()->front().get());
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->urlScheme, kZSMailAppURLScheme);
            EXPECT_EQ(cell<ZorvelSidebarPortfolioNavigationCell>(1, 0).productName().text(), "Mail");
        }
    }
}

}  // namespace
}  // namespace pellam::sidebar::test
