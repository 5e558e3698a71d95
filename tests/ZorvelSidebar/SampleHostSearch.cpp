// The sample host's own answers: which folders its drawer search lists for
// a typed text, and the "On the Web" section that shows only with a page to
// open.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleHost.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::sidebarhost::test {
namespace {

std::vector<std::string> names(const std::vector<FolderMatch>& matches) {
    std::vector<std::string> found;
    for (const FolderMatch& m : matches) found.push_back(m.name);
    return found;
}

TEST(SampleHostSearchTest, ResultsAreTheFoldersWhoseNamesHoldTheTextInAnyCase) {
    const SampleDrawerHost host;
    struct Case {
        const char* typed;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"", {}},
        {"rec", {"Receipts"}},
        {"REC", {"Receipts"}},
        {"eCeI", {"Receipts"}},
        // In the drawer's order, across its sections.
        {"s", {"Drafts", "Sent", "Spam", "Trash", "Receipts"}},
        {"inbox", {"Inbox"}},
        // A whole name and more is no match.
        {"Inboxes", {}},
        // The page row is not a folder.
        {"web", {}},
        {" ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(host.foldersMatching(c.typed)), c.found) << '"' << c.typed << '"';
    // Each result knows its row, for the pick to open it as the row does.
    const auto receipts = host.foldersMatching("receipts");
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].path, (ui::IndexPath{1, 1}));
    EXPECT_EQ(host.foldersMatching("trash").at(0).path, (ui::IndexPath{0, 4}));
}

// The host's answers take the facade, which none of them reads.
class SampleHostAnswersTest : public ::testing::Test {
  protected:
    ~SampleHostAnswersTest() override { sidebar::ZorvelSidebar::resetSharedManager(); }
    SampleDrawerHost host;
    sidebar::ZorvelSidebar& facade = sidebar::ZorvelSidebar::sharedManager();
};

TEST_F(SampleHostAnswersTest, TheResultsTableListsWhatTheLastChangeFound) {
    ui::TableView table({0, 0, 320, 400});
    host.searchBarTextDidChange(facade, "r");
    EXPECT_EQ(host.searchResultsDataSource().numberOfRowsInSection(table, 0), 3);  // Drafts, Trash, Receipts
    host.searchBarTextDidChange(facade, "rec");
    ASSERT_EQ(host.searchResultsDataSource().numberOfRowsInSection(table, 0), 1);
    EXPECT_EQ(host.searchResultsDataSource().cellForRowAtIndexPath(table, {0, 0})->textLabel().text(),
              "Receipts");
    // Cleared: nothing listed, and every change was heard.
    host.searchBarTextDidChange(facade, "");
    EXPECT_EQ(host.searchResultsDataSource().numberOfRowsInSection(table, 0), 0);
    EXPECT_EQ(host.heard, (std::vector<std::string>{"search r", "search rec", "search "}));
}

TEST_F(SampleHostAnswersTest, TheWebPageRowShowsOnlyWithAPageToOpen) {
    EXPECT_EQ(host.numberOfProductNavigationSectionsInZorvelSidebar(facade), 2u);
    EXPECT_EQ(host.titleForProductNavigationRowAtIndexPath(facade, {2, 0}), std::nullopt);
    host.pageURL = "http://127.0.0.1:8/";
    EXPECT_EQ(host.numberOfProductNavigationSectionsInZorvelSidebar(facade), 3u);
    EXPECT_EQ(host.titleForHeaderInProductNavigationSection(facade, 2),
              std::optional<std::optional<std::string>>(std::string("On the Web")));
    EXPECT_EQ(host.titleForProductNavigationRowAtIndexPath(facade, {2, 0}),
              std::optional<std::string>("Web Page"));
}

}  // namespace
}  // namespace pellam::sidebarhost::test
