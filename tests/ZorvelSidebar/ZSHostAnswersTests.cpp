// The host protocols' fallbacks: what the drawer uses when the host answers
// nothing, and that an answer (even one equal to 0 or "no") is never
// replaced by a fallback.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZSHostAnswers.h"

namespace pellam::sidebar::test {
namespace {

using ui::IndexPath;

// Implements only what is required.
class SilentDataSource : public ZorvelSidebarNavigationDataSource {
  public:
    // The 4 differs from the 0 product sections expected of a silent host, so taking this count
    // for the product one would fail the test.
    int zorvelSidebarDisplayedNavigationSections(ZorvelSidebar&) override { return 4; }
};
class SilentDelegate : public ZorvelSidebarDelegate {};
class SilentNavigationDelegate : public ZorvelSidebarNavigationDelegate {};

// Answers everything, with values that differ from every fallback, and
// checks it is handed the facade.
class AnsweringHost : public ZorvelSidebarNavigationDataSource,
                      public ZorvelSidebarNavigationDelegate,
                      public ZorvelSidebarDelegate {
  public:
    // Only the mail composer and tool callbacks write here, in the order they are called, so a
    // test can check what the host was told as well as what it answered.
    std::vector<std::string> asked;

    // The comma operator runs the facade check first and then yields the value after it, which
    // keeps check and answer in one return.
    int zorvelSidebarDisplayedNavigationSections(ZorvelSidebar& s) override { return seen(s), 53; }
    std::optional<int> zorvelSidebarDisplayedItemsInToolsSection(ZorvelSidebar& s) override {
        return seen(s), 29;
    }
    std::optional<int> zorvelSidebarExtraDisplayedItemsInAppsSection(ZorvelSidebar& s) override {
        return seen(s), 2;
    }
    std::optional<unsigned> numberOfProductNavigationSectionsInZorvelSidebar(ZorvelSidebar& s) override {
        return seen(s), 3u;
    }
    // The answer depends on the section, so a section that is dropped or swapped on the way shows
    // up: section 2 must give 2 + 5 = 7.
    std::optional<unsigned> numberOfProductNavigationRowsInSection(ZorvelSidebar& s,
                                                                   unsigned section) override {
        return seen(s), section + 5;
    }
    // The outer optional says whether the host answered, the inner one whether there is a title.
    // Returning std::nullopt here would mean "not answered", while an empty
    // std::optional<std::string> fills the outer one and means "answered: no title".
    std::optional<std::optional<std::string>> titleForHeaderInProductNavigationSection(
        ZorvelSidebar& s, unsigned section) override {
        seen(s);
        if (section == 1) return std::optional<std::string>("Folders");
        return std::optional<std::string>();  // answered: no title
    }
    // Section 0 answers a height of 0, which must stay 0.
    std::optional<double> heightForHeaderInProductSection(ZorvelSidebar& s, unsigned section) override {
        seen(s);
        if (section == 0) return 0.0;
        return std::nullopt;
    }
    // The 0 is a real answer for every type, so a helper that took 0 for "nothing said" would
    // return its fallback of 10 or 20 and fail.
    std::optional<double> heightForHeaderWithSidebarSectionType(ZorvelSidebar& s, int, unsigned) override {
        return seen(s), 0.0;
    }
    std::optional<double> heightForFooterInProductSection(ZorvelSidebar& s, unsigned) override {
        return seen(s), 7.0;
    }
    std::optional<bool> shouldShowShadowForProductNavigationRowAtIndexPath(ZorvelSidebar& s,
                                                                           IndexPath) override {
        return seen(s), true;
    }
    // The row is part of the height, so row 3 gives 43 and row 1 gives 41.
    std::optional<double> heightForProductNavigationRowAtIndexPath(ZorvelSidebar& s, IndexPath p) override {
        return seen(s), 40.0 + p.row;
    }
    std::optional<bool> shouldAlertUserBeforeLaunchingAppWithURL(ZorvelSidebar& s,
                                                                 const std::string&) override {
        return seen(s), true;
    }
    // Both autorotation answers are false because their fallback is true; answering true could not
    // be told from not answering.
    std::optional<bool> shouldAutorotateToInterfaceOrientation(ZorvelSidebar& s,
                                                               ui::InterfaceOrientation) override {
        return seen(s), false;
    }
    std::optional<bool> zorvelSidebarShouldAutorotate(ZorvelSidebar& s) override { return seen(s), false; }
    std::optional<unsigned> zorvelSidebarSupportedInterfaceOrientations(ZorvelSidebar& s) override {
        return seen(s), static_cast<unsigned>(ui::InterfaceOrientationMaskPortrait);
    }
    std::optional<bool> willLaunchMailComposerWithSubject(ZorvelSidebar& s, const std::string& subject,
                                                          const std::string&) override {
        seen(s);
        asked.push_back("compose " + subject);
        return true;
    }
    // Of the share texts only this subject, the HTML flag and the site's Twitter body are
    // answered. The rest stay unanswered, so the tests can see blanks and answers side by side in
    // one result.
    std::optional<std::string> zorvelSidebarShareAppEmailMessageSubject(ZorvelSidebar&) override {
        return "Try it";
    }
    std::optional<bool> zorvelSidebarShareAppEmailMessageBodyIsHTML(ZorvelSidebar&) override { return true; }
    std::optional<std::string> zorvelSidebarShareSiteTwitterMessageBody(ZorvelSidebar&) override {
        return "Look";
    }
    std::optional<bool> didSelectRowInToolsSection(ZorvelSidebar& s, int tool) override {
        seen(s);
        asked.push_back("tool " + std::to_string(tool));
        return true;
    }

  private:
    // Compares addresses, so a copy of the facade or another sidebar would fail. EXPECT_EQ does
    // not stop the test, and the callback still returns its answer.
    void seen(ZorvelSidebar& s) const { EXPECT_EQ(&s, &sidebarFacade()); }
};

TEST(HostAnswers, aHostThatAnswersNothingGetsEveryFallback) {
    auto& sidebar = sidebarFacade();
    SilentDataSource dataSource;
    SilentDelegate delegate;
    SilentNavigationDelegate navigation;

    // Each case twice: a host that answers nothing, and no host at all.
    for (bool withHost : {true, false}) {
        SCOPED_TRACE(withHost ? "silent host" : "no host");
        // Without a host the pointer is null, so the helpers must test for null before they ask.
        // The expectations below are the same on both passes.
        auto* ds = withHost ? &dataSource : nullptr;
        auto* d = withHost ? &delegate : nullptr;
        auto* nav = withHost ? &navigation : nullptr;

        EXPECT_EQ(host::numberOfProductNavigationSections(ds, sidebar), 0u);
        EXPECT_EQ(host::numberOfProductNavigationRowsInSection(ds, sidebar, 0), 0u);
        EXPECT_EQ(host::titleForHeaderInProductNavigationSection(ds, sidebar, 0), std::nullopt);
        EXPECT_EQ(host::displayedItemsInToolsSection(ds, sidebar), 0);
        EXPECT_EQ(host::extraDisplayedItemsInAppsSection(ds, sidebar), 0);
        // With no height and no title answered the header is 10 high; a section with a title would
        // get 20.
        EXPECT_EQ(host::heightForHeaderInProductSection(nav, ds, sidebar, 0), 10);
        EXPECT_EQ(host::heightForFooterInProductSection(nav, sidebar, 0), 0);
        EXPECT_FALSE(host::shouldShowShadowForProductNavigationRowAtIndexPath(nav, sidebar, {0, 0}));
        // This helper has no number to fall back on: it hands back an empty optional, and its
        // caller has to deal with a missing height.
        EXPECT_EQ(host::heightForProductNavigationRowAtIndexPath(ds, sidebar, {0, 0}), std::nullopt);
        EXPECT_FALSE(host::shouldAlertUserBeforeLaunchingAppWithURL(d, sidebar, "zvmail://"));
        // Autorotation is allowed unless the host objects, unlike the yes-or-no questions around
        // it, which fall back to false.
        EXPECT_TRUE(host::shouldAutorotateToInterfaceOrientation(d, sidebar,
                                                                 ui::InterfaceOrientation::LandscapeLeft));
        EXPECT_TRUE(host::shouldAutorotate(d, sidebar));
        EXPECT_EQ(host::supportedInterfaceOrientations(d, sidebar), ui::InterfaceOrientationMaskAll);
        EXPECT_FALSE(host::willLaunchMailComposerWithSubject(d, sidebar, "", ""));
        EXPECT_EQ(host::shareAppTexts(d, sidebar), host::ZSShareTexts{});
        EXPECT_EQ(host::shareSiteTexts(d, sidebar), host::ZSShareTexts{});
        // These are the values of the five tools items, each a separate bit. A silent or absent
        // host takes over none of them.
        for (int tool : {1, 2, 4, 8, 16})
            EXPECT_FALSE(host::didSelectRowInToolsSection(nav, sidebar, tool)) << tool;
    }
}

// Runs each row against a silent and an answering host, so the fallback and the answer that
// overrides it are checked for the same type and table size.
TEST(HostAnswers, componentSectionHeadersFallBackByTypeAndTableSize) {
    auto& sidebar = sidebarFacade();
    SilentNavigationDelegate silent;
    AnsweringHost answering;
    struct Case {
        int type;
        unsigned tableSections;
        double silentHeight;
        double answeredHeight;  // the host answers 0 for every type it is asked about
    };
    // Only the tools header depends on the table size: 10 in a table of two sections, 20 in one of
    // one or three. The identity and search rows expect 0 from both hosts, so they cannot tell an
    // answer from the fallback.
    const std::vector<Case> cases = {
        {ZorvelSidebarSectionTypeIdentity, 5, 0, 0},
        {ZorvelSidebarSectionTypeSearch, 5, 0, 0},
        {ZorvelSidebarSectionTypeRelatedPortfolio, 2, 20, 0},
        {ZorvelSidebarSectionTypePortfolio, 2, 20, 0},
        {ZorvelSidebarSectionTypeTools, 2, 10, 0},
        {ZorvelSidebarSectionTypeTools, 1, 20, 0},
        {ZorvelSidebarSectionTypeTools, 3, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " in " << c.tableSections << " sections");
        EXPECT_EQ(host::heightForHeaderWithSidebarSectionType(&silent, sidebar, c.type, 0, c.tableSections),
                  c.silentHeight);
        EXPECT_EQ(
            host::heightForHeaderWithSidebarSectionType(&answering, sidebar, c.type, 0, c.tableSections),
            c.answeredHeight);
    }
}

// One object stands in for data source and both delegates. Its answers include 0 and false, which
// a helper testing for truth instead of for a present value would throw away.
TEST(HostAnswers, answersAreUsedEvenWhereTheyEqualNothing) {
    auto& sidebar = sidebarFacade();
    AnsweringHost host;

    EXPECT_EQ(host::numberOfProductNavigationSections(&host, sidebar), 3u);
    EXPECT_EQ(host::numberOfProductNavigationRowsInSection(&host, sidebar, 2), 7u);
    EXPECT_EQ(host::displayedItemsInToolsSection(&host, sidebar), 29);
    EXPECT_EQ(host::extraDisplayedItemsInAppsSection(&host, sidebar), 2);
    // Header heights: section 0 answers 0; sections 1 and 2 are not answered
    // and fall back by their title (1 has one, 2 answered "no title").
    EXPECT_EQ(host::heightForHeaderInProductSection(&host, &host, sidebar, 0), 0);
    // Here the host leaves the height open, and the title "Folders" makes it 20. Section 2
    // answered that it has no title, so it gets 10, the same as a section whose title was never
    // answered.
    EXPECT_EQ(host::heightForHeaderInProductSection(&host, &host, sidebar, 1), 20);
    EXPECT_EQ(host::heightForHeaderInProductSection(&host, &host, sidebar, 2), 10);
    EXPECT_EQ(host::heightForFooterInProductSection(&host, sidebar, 0), 7);
    EXPECT_TRUE(host::shouldShowShadowForProductNavigationRowAtIndexPath(&host, sidebar, {0, 0}));
    // The second number of the index path is the row: 40 + 3 = 43.
    EXPECT_EQ(host::heightForProductNavigationRowAtIndexPath(&host, sidebar, {0, 3}), 43);
    EXPECT_TRUE(host::shouldAlertUserBeforeLaunchingAppWithURL(&host, sidebar, "zvmail://"));
    EXPECT_FALSE(host::shouldAutorotate(&host, sidebar));
    EXPECT_FALSE(
        host::shouldAutorotateToInterfaceOrientation(&host, sidebar, ui::InterfaceOrientation::Portrait));
    EXPECT_EQ(host::supportedInterfaceOrientations(&host, sidebar), ui::InterfaceOrientationMaskPortrait);
    EXPECT_TRUE(host::willLaunchMailComposerWithSubject(&host, sidebar, "Hello", ""));
    // Only what is answered replaces the blanks.
    EXPECT_EQ(host::shareAppTexts(&host, sidebar), (host::ZSShareTexts{"Try it", "", true, ""}));
    // The host's "Try it" and its HTML flag belong to sharing the app, so they must not turn up in
    // the site's texts.
    EXPECT_EQ(host::shareSiteTexts(&host, sidebar), (host::ZSShareTexts{"", "", false, "Look"}));
}

TEST(HostAnswers, onlyShareAndRateCanBeTakenOverByTheHost) {
    auto& sidebar = sidebarFacade();
    AnsweringHost host;  // says yes to every tool
    // The second value is what the helper must return, not what the host said, which is true for
    // all five. The order matters too, because the host's log is compared with it at the end.
    const std::vector<std::pair<int, bool>> cases = {
        {ZorvelSidebarToolsItemSettings, false},     {ZorvelSidebarToolsItemHelp, false},
        {ZorvelSidebarToolsItemSendFeedback, false}, {ZorvelSidebarToolsItemShareThisApp, true},
        {ZorvelSidebarToolsItemRateThisApp, true},
    };
    // For settings, help and feedback the host's true comes back as false, so the caller does not
    // take them as handled.
    for (const auto& [tool, handled] : cases) {
        EXPECT_EQ(host::didSelectRowInToolsSection(&host, sidebar, tool), handled) << tool;
    }
    // The host is told of every tool, whether or not its answer counts.
    EXPECT_EQ(host.asked, (std::vector<std::string>{"tool 1", "tool 2", "tool 4", "tool 8", "tool 16"}));
}

TEST(HostAnswers, aProductRowHeightComesOnlyFromADataSourceThatIsAlsoADelegate) {
    auto& sidebar = sidebarFacade();
    SilentDataSource onlyDataSource;
    AnsweringHost both;
    EXPECT_EQ(host::heightForProductNavigationRowAtIndexPath(&onlyDataSource, sidebar, {1, 1}), std::nullopt);
    // Only the row counts towards the height: 40 + 1 = 41, whatever the section.
    EXPECT_EQ(host::heightForProductNavigationRowAtIndexPath(&both, sidebar, {1, 1}), 41);
}

}  // namespace
}  // namespace pellam::sidebar::test
