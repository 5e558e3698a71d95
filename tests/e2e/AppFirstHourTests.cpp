// A user's first hour with the application, in a real window: the first
// start and sign-in, the drawer and its counts, refreshing and reading far
// down a big folder, triage by swipe, edit mode and the move picker.
#include <algorithm>
#include <set>

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "MessageList/ZPMessageListCell.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "e2e/AppScenario.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace pellam::test {
namespace {

using AppFirstHourTest = AppScenarioTest;

// The refused and the accepted sign-in run in one start of the application, so the second also
// shows that a refusal leaves nothing behind that blocks the right password.
TEST_F(AppFirstHourTest, TheFirstStartSignsInAfterAWrongPasswordAndFillsTheInbox) {
    startSignedOut();
    EXPECT_TRUE(splashAtLaunch_) << "no splash while the application started";
    EXPECT_TRUE(screen()) << "no sign-in screen";

    ASSERT_TRUE(signInThroughTheScreen("not-the-password"));
    EXPECT_EQ(alertMessage(), localized("kZPLoginErrorMessageInvalidCredentials"));
    checkpoint("a wrong password is refused");
    // The alert has to be answered before the second try: the check after the sign-in takes any
    // alert still visible as a failure of that sign-in.
    tapAlertButton(0);
    EXPECT_FALSE(delegate_->currentAccount());
    EXPECT_TRUE(screen()) << "the sign-in screen went after a refusal";

    ASSERT_TRUE(signInThroughTheScreen(kPassword));
    ASSERT_TRUE(waitForInbox());
    // The message is dereferenced only when the check fails, that is when an alert shows and there
    // is a text to print.
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << *alertMessage();
    checkpoint("the Inbox after the sign-in", Compare::ScreenStoreAndService);
    EXPECT_FALSE(rowsOnScreen().empty());
    EXPECT_FALSE(list().isActivityIndicatorShown()) << "the spinner kept turning";
    // Polled, since the badge may be set after the rows show. On a timeout the numbers printed are
    // read afresh, so they are the last state and not the first.
    ASSERT_TRUE(waitUntil([&] {
        return ui::Application::sharedApplication().applicationIconBadgeNumber() ==
               static_cast<int>(serviceUnread(kInboxFolderID));
    })) << "the badge shows "
        << ui::Application::sharedApplication().applicationIconBadgeNumber() << ", the Inbox has "
        << serviceUnread(kInboxFolderID) << " unread";
    // With no unread mail a badge of 0 would match even if nothing had ever set it; a count above
    // zero is what gives the wait above its meaning.
    EXPECT_GT(serviceUnread(kInboxFolderID), 0u) << "the demo Inbox should have unread mail";
}

// Signed in through the screen, as at the first start.
class SignedInTest : public AppScenarioTest {
  protected:
    void signIn() { ASSERT_NO_FATAL_FAILURE(startAndSignIn()); }
    // Reads the service at the moment of the call, so call it after the deliveries it should
    // count. With 3 unread it gives "Inbox (3)", with none plain "Inbox" without brackets.
    std::string inboxRowExpected() {
        const auto unread = serviceUnread(kInboxFolderID);
        return unread ? "Inbox (" + std::to_string(unread) + ")" : "Inbox";
    }
};

TEST_F(SignedInTest, TheDrawerSwitchesToAUserFolderAndBackAndItsCountsFollowNewMail) {
    // Delivered before the sign-in, so that the folder's mail is already on the service when the
    // application first asks for it.
    deliverOnService("Receipts", 4, "Receipt");
    signIn();

    ASSERT_TRUE(openDrawer());
    checkpoint("the drawer open");
    EXPECT_EQ(drawerRow("Inbox"), inboxRowExpected());
    EXPECT_FALSE(drawerRow("Receipts").empty()) << "the drawer has no Receipts row";

    ASSERT_TRUE(tapDrawerFolder("Receipts"));
    // The tap returns before the list has changed folder. Waiting for the folder first makes the
    // wait for the list one about Receipts and not about the Inbox it is leaving.
    ASSERT_TRUE(waitUntil([&] { return list().currentFolderID() == "Receipts"; }));
    ASSERT_TRUE(waitForList());
    checkpoint("Receipts", Compare::ScreenStoreAndService);
    EXPECT_EQ(storeRows("Receipts").size(), serviceRows("Receipts").size());

    // Mail comes to the Inbox while the user reads another folder.
    const auto before = serviceUnread(kInboxFolderID);
    // The unread count was taken before this delivery, so the checks below expect one more: with 3
    // unread before, the service, the store and the badge must each come to 4.
    const auto fresh = deliverOnService(kInboxFolderID, 1, "Just arrived");
    ASSERT_TRUE(showFolder("Inbox", kInboxFolderID));
    checkpoint("back in the Inbox", Compare::ScreenStoreAndService);
    ASSERT_FALSE(rowsOnScreen().empty());
    EXPECT_EQ(rowsOnScreen().front().mid, fresh.front()) << "the new message is not the top row";
    EXPECT_EQ(serviceUnread(kInboxFolderID), before + 1);
    // The service holds the new count from the delivery on, but the store and the badge follow in
    // their own time, so these two are polled.
    EXPECT_TRUE(waitUntil([&] { return storeUnread(kInboxFolderID) == static_cast<long long>(before + 1); }));
    EXPECT_TRUE(waitUntil([&] {
        return ui::Application::sharedApplication().applicationIconBadgeNumber() ==
               static_cast<int>(before + 1);
    })) << "badge "
        << ui::Application::sharedApplication().applicationIconBadgeNumber();
    ASSERT_TRUE(openDrawer());
    checkpoint("the drawer's counts after new mail");
    EXPECT_EQ(drawerRow("Inbox"), inboxRowExpected());
}

TEST_F(SignedInTest, APullBringsNewMailAndTheEndOfABigFolderBringsEveryPageOnce) {
    constexpr int kBig = 5000;
    deliverOnService("Receipts", kBig, "Receipt", 1.6e9);
    signIn();

    // Delivered after the sign-in, so the first load cannot have brought them. The list runs
    // newest first, so the second one made, fresh[1], is due in row 0 and fresh[0] in row 1.
    const auto fresh = deliverOnService(kInboxFolderID, 2, "Pulled in");
    ASSERT_TRUE(pullToRefresh());
    checkpoint("the Inbox after a pull", Compare::ScreenStoreAndService);
    // Fatal, because the next two lines index rows 0 and 1.
    ASSERT_GE(rowsOnScreen().size(), 2u);
    EXPECT_EQ(rowsOnScreen()[0].mid, fresh[1]);
    EXPECT_EQ(rowsOnScreen()[1].mid, fresh[0]);
    EXPECT_FALSE(list().isActivityIndicatorShown()) << "the spinner kept turning after the pull";

    ASSERT_TRUE(showFolder("Receipts", "Receipts"));
    const std::size_t total = serviceRows("Receipts").size();  // the demo's own receipt too
    ASSERT_GT(total, static_cast<std::size_t>(kBig));
    checkpoint("the big folder's first page", Compare::ScreenStoreAndService);
    // The user keeps dragging the rows up; each time the end nears, the next page comes.
    ui::TableView& table = list().tableView();
    const double x = table.bounds().size.width / 2;
    std::size_t shown = list().fetchedObjectsCount();
    // Counts drags in a row that brought no rows; a drag that brings some sets it back to 0. Three
    // end the loop, so paging that stops short fails at the count check below and does not loop
    // for ever.
    int stalls = 0;
    while (shown < total && stalls < 3) {
        // Where a long fling would have taken the rows: near their end.
        const double end = table.contentSize().height - table.bounds().size.height;
        // Stops 300 points short of the end, the length of the drag that follows. With 10000
        // points of rows in a 600-point table, end is 9400 and the offset 9100. Rows too short for
        // that start from 0.
        table.setContentOffset({0, std::max(0.0, end - 300)}, false);
        // Read after the offset is set, as it moves with it: at offset 9100 the finger goes from
        // 9500 up to 9200. Fixed points would lie on rows far above the visible ones.
        const double top = table.bounds().origin.y;  // the pan's points are in the rows' own coordinates
        driver_->pan(table, {x, top + 400}, {x, top + 100}, 0.3);
        driver_->drain();
        const bool grew =
            waitUntil([&] { return list().fetchedObjectsCount() > shown; }, std::chrono::seconds(20));
        stalls = grew ? 0 : stalls + 1;
        shown = list().fetchedObjectsCount();
    }
    ASSERT_TRUE(waitForList());
    EXPECT_EQ(list().fetchedObjectsCount(), total) << "paging stopped early";
    // Without animation, and drained before the rows are read, so that the last row on screen is
    // the last of the folder.
    table.setContentOffset({0, table.contentSize().height - table.bounds().size.height}, false);
    driver_->drain();
    checkpoint("the end of the big folder", Compare::ScreenStoreAndService);
    const auto rows = rowsOnScreen();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), serviceRows("Receipts").back()) << "the oldest message is not the last row";
    std::set<std::string> distinct;
    for (const auto& r : storeRows("Receipts")) distinct.insert(r.mid);
    // The count alone would miss a repeat that hides a gap: 5001 rows with one message twice and
    // another absent still count 5001, but leave 5000 distinct ids.
    EXPECT_EQ(distinct.size(), total) << "a message shows twice";
}

TEST_F(SignedInTest, ASwipeTrashesEditModeStarsAndThePickerMovesAndTheServiceAgrees) {
    deliverOnService(kInboxFolderID, 8, "Triage me");
    signIn();
    checkpoint("the Inbox", Compare::ScreenStoreAndService);
    auto& shown = list();

    // A row swiped open and trashed from its panel.
    const auto trashed = rowsOnScreen().at(1);
    // The row was copied before the swipe: once it is trashed, another message stands at index 1,
    // so the checks below go by the copy's mid and subject.
    ASSERT_TRUE(swipeOpen(1));
    ASSERT_EQ(shown.sideSwipeController().swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    checkpoint("a row swiped open");
    driver_->tap(*shown.sideSwipeController().sideSwipeToolbarUtility().trashButton());
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = rowsOnScreen();
        return std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.mid == trashed.mid; });
    }));
    // The row can be gone before the swipe has finished. Each poll moves the driver's clock on by
    // 0.1 so that the closing can run to Idle before other rows are tapped.
    ASSERT_TRUE(waitUntil([&] {
        driver_->advance(0.1);
        return shown.sideSwipeController().swipeManager().sideSwipeState() == ZPSideSwipeState::Idle;
    }));
    checkpoint("the swiped row trashed");

    // Three rows checked and starred from the toolbar.
    std::vector<Row> starred;
    // The order matters later: starred[0] and starred[1] are the rows moved, starred[2] the one
    // unchecked and left in the Inbox.
    for (int row : {0, 1, 2}) {
        starred.push_back(rowsOnScreen().at(static_cast<std::size_t>(row)));
        auto* cell = dynamic_cast<ZPMessageListCell*>(shown.tableView().cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        driver_->tap(cell->selectButton());
        driver_->drain();
    }
    ASSERT_EQ(shown.checkedMessages().size(), 3u);
    ASSERT_FALSE(shown.navigationController()->isToolbarHidden()) << "no triage toolbar on the phone";
    checkpoint("three rows checked");
    tapBarItem(shown.messageListToolbarButtons().starButton());
    // Stars are awaited in three places, the store here, then the cells, then the service. A
    // message the store does not find counts as not starred yet.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(starred.begin(), starred.end(), [&](const Row& r) {
            const auto stored = storedMessage(r.mid);
            return stored && stored->flagged;
        });
    }));
    // The person waits for the stars to show, and the star changes to reach
    // the service: a row the list loads again while a finger rests on it does
    // not take the tap (as with any table), so the next tap comes on a
    // settled list.
    const auto starShown = [&](int row) {
        // The cell is looked up at each poll, since a reload can put another cell in the row; a
        // row without a cell counts as not shown yet.
        auto* cell = dynamic_cast<ZPMessageListCell*>(shown.tableView().cellForRowAtIndexPath({0, row}));
        return cell && !cell->flaggedButton().isHidden();
    };
    ASSERT_TRUE(waitUntil([&] { return starShown(0) && starShown(1) && starShown(2); }))
        << "the stars do not show";
    ASSERT_TRUE(waitUntil([&] { return pendingChanges() == 0; }, std::chrono::seconds(30)))
        << "the stars did not reach the service";
    driver_->drain();
    checkpoint("three rows starred");

    // Two of them moved through the picker; the third unchecked first.
    auto* third = dynamic_cast<ZPMessageListCell*>(shown.tableView().cellForRowAtIndexPath({0, 2}));
    ASSERT_TRUE(third);
    // The same button checks and unchecks, so this tap takes the checked rows from three to two.
    driver_->tap(third->selectButton());
    driver_->drain();
    ASSERT_EQ(shown.checkedMessages().size(), 2u);
    tapBarItem(shown.messageListToolbarButtons().moveToFolderButton());
    ASSERT_TRUE(waitUntil([&] { return showsText("Receipts"); })) << "no picker with the Receipts folder";
    checkpoint("the move picker");
    ASSERT_TRUE(tapText("Receipts"));
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = rowsOnScreen();
        return std::none_of(rows.begin(), rows.end(),
                            [&](const Row& r) { return r.mid == starred[0].mid || r.mid == starred[1].mid; });
    })) << "the moved rows stayed";
    // The move is over only when the rows are unchecked and the picker has gone; the drawer is
    // needed next, with nothing presented over it.
    ASSERT_TRUE(waitUntil([&] { return shown.checkedMessages().empty() && !presented(); }));
    checkpoint("two rows moved");

    // The moved rows in the folder they went to, once everything has reached the service.
    ASSERT_TRUE(showFolder("Receipts", "Receipts"));
    // The service is read directly below, so the queued changes must have reached it first.
    ASSERT_TRUE(allPushed());
    checkpoint("the moved rows in Receipts", Compare::ScreenStoreAndService);
    // Found by subject, because a move's push gives the message a new id. The result is empty when
    // the folder lacks the message, otherwise it holds its star; the trashed row only has to be
    // there.
    EXPECT_TRUE(serviceStarredBySubject("Trash", trashed.subject).has_value())
        << "the swiped row is not in the service's Trash";
    EXPECT_FALSE(serviceStarredBySubject(kInboxFolderID, trashed.subject).has_value());
    // The star was set before the move, so a true here shows that the move carried it along.
    for (int i : {0, 1})
        EXPECT_EQ(serviceStarredBySubject("Receipts", starred[static_cast<std::size_t>(i)].subject),
                  std::optional<bool>(true))
            << starred[static_cast<std::size_t>(i)].subject << " is not starred in the service's Receipts";
    EXPECT_EQ(serviceStarredBySubject(kInboxFolderID, starred[2].subject), std::optional<bool>(true))
        << "the third starred row";
    ASSERT_TRUE(showFolder("Inbox", kInboxFolderID));
    checkpoint("back in the Inbox", Compare::ScreenStoreAndService);
}

}  // namespace
}  // namespace pellam::test
