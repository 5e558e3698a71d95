// A tablet user triaging checked rows by cards: the rows checked in the list
// become one card per sender in the detail pane, and bulk or per-card triage
// goes through the engine to the loopback service, with the screen, the
// store and the service agreeing after each step.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CardSelectionsView/ZPCardSelectionsViewController.h"
#include "CardSelectionsView/ZPSwipeManager.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/ZPMessageListCell.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "e2e/AppScenario.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "support/DiskFaults.h"

namespace pellam::test {
namespace {

struct Sender {
    std::string email;
    std::string name;
};

const Sender kKim{"kim@example.test", "Kim Lee"};
const Sender kJo{"jo@example.test", "Jo Park"};
const Sender kAri{"ari@example.test", ""};

class AppCardSelectionTest : public AppScenarioTest {
  protected:
    void SetUp() override {
        // Before the store opens, so that a test can fill the disk under it.
        DiskFaults::install();
        AppScenarioTest::SetUp();
    }

    // Messages from one sender made on the service, newer than what the
    // folder holds, a second apart; their mids, oldest first.
    std::vector<std::string> deliverFrom(const Sender& sender, int count, const std::string& prefix,
                                         const std::string& fid = kInboxFolderID, bool read = false) {
        std::vector<testservice::Message> messages(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto& m = messages[static_cast<std::size_t>(i)];
            m.subject = prefix + " " + std::to_string(i + 1);
            m.body = "Body of " + m.subject;
            m.from = {sender.email, sender.name};
            m.read = read;
        }
        return deliverOnService(fid, std::move(messages));
    }

    void start() {
        useRecordingWebEngine();
        ASSERT_NO_FATAL_FAILURE(startAndSignIn(ui::UserInterfaceIdiom::Pad));
    }

    // The rows the card screen's table shows, by sender name.
    std::vector<std::string> cardRowsShown() {
        std::vector<std::string> out;
        ui::TableView& table = cards().tableView();
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto* cell = dynamic_cast<ZPCardSelectionCell*>(table.cellForRowAtIndexPath({0, row}));
            if (cell && !cell->isHidden()) out.push_back(cell->senderName().text());
        }
        return out;
    }
};

std::vector<std::string> reversed(std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

// Rows of three senders checked one by one: a card per sender in the order
// the senders were first checked, each sender's messages newest first, and
// the total; unchecking takes them off again, and the last one gives the
// pane back to the list's message.
TEST_F(AppCardSelectionTest, CheckedRowsMakeACardPerSenderInFirstCheckedOrderNewestFirst) {
    const auto kim = deliverFrom(kKim, 2, "From Kim");
    const auto jo = deliverFrom(kJo, 2, "From Jo");
    const auto ari = deliverFrom(kAri, 1, "From Ari");
    ASSERT_NO_FATAL_FAILURE(start());

    // Jo first, then Kim's older one, Ari, Kim's newer one, Jo's other.
    for (const auto& mid : {jo[1], kim[0], ari[0], kim[1], jo[0]}) ASSERT_TRUE(toggleRow(mid)) << mid;
    ASSERT_TRUE(cardsShown()) << "the pane shows no cards";
    EXPECT_EQ(cardsOnScreen(),
              (std::vector<std::string>{cardLine("Jo Park", reversed(jo)), cardLine("Kim Lee", reversed(kim)),
                                        cardLine(kAri.email, ari)}));
    EXPECT_EQ(cards().totalSelectedMessages(), 5);
    EXPECT_EQ(cards().selectionCountLabel().text(), "5");
    EXPECT_EQ(cardRowsShown(), (std::vector<std::string>{"Jo Park", "Kim Lee", kAri.email}));
    // Every message unread and none starred: the toolbar offers read and star.
    EXPECT_FALSE(cards().markAsReadButton().isHidden());
    EXPECT_TRUE(cards().markAsUnreadButton().isHidden());
    EXPECT_FALSE(cards().markAsStarButton().isHidden());
    checkpoint("five rows on three cards");

    // Unchecked one by one: Kim's card shrinks and goes, then the others.
    ASSERT_TRUE(toggleRow(kim[1]));
    EXPECT_EQ(cards().cards().at(1)->count(), 1u);
    EXPECT_EQ(cards().totalSelectedMessages(), 4);
    ASSERT_TRUE(toggleRow(kim[0]));
    EXPECT_EQ(cardRowsShown(), (std::vector<std::string>{"Jo Park", kAri.email}));
    for (const auto& mid : {jo[0], jo[1], ari[0]}) ASSERT_TRUE(toggleRow(mid));
    EXPECT_EQ(cards().countOfCards(), 0u);
    EXPECT_EQ(cards().totalSelectedMessages(), 0);
    EXPECT_TRUE(cards().selectionCountLabel().isHidden());
    ASSERT_TRUE(waitUntil([&] { return !cardsShown() && messageScreen() != nullptr; }))
        << "the pane stayed on the cards";
    EXPECT_FALSE(list().isCurrentlyEditing());
    checkpoint("every card unchecked");
}

// A card cleared with its check box takes its rows out of the list's
// checked rows; the last card cleared gives the pane back.
TEST_F(AppCardSelectionTest, ACardsCheckBoxClearsItsRowsAndTheLastHandsThePaneBack) {
    const auto kim = deliverFrom(kKim, 2, "From Kim");
    const auto jo = deliverFrom(kJo, 1, "From Jo");
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& mid : {kim[0], jo[0], kim[1]}) ASSERT_TRUE(toggleRow(mid));
    ASSERT_EQ(cards().countOfCards(), 2u);

    auto* kimRow = dynamic_cast<ZPCardSelectionCell*>(cards().tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(kimRow);
    driver_->tap(kimRow->checkBoxButton());
    driver_->drain();
    EXPECT_EQ(cardsOnScreen(), (std::vector<std::string>{cardLine("Jo Park", jo)}));
    EXPECT_EQ(cards().totalSelectedMessages(), 1);
    EXPECT_EQ(list().checkedMessages().size(), 1u) << "Kim's rows are still checked in the list";
    EXPECT_FALSE(cellOf(kim[0])->checkedState());
    driver_->advance(1);
    checkpoint("Kim's card cleared");

    auto* joRow = dynamic_cast<ZPCardSelectionCell*>(cards().tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(joRow);
    driver_->tap(joRow->checkBoxButton());
    driver_->drain();
    EXPECT_EQ(cards().countOfCards(), 0u);
    EXPECT_EQ(cards().totalSelectedMessages(), 0);
    EXPECT_TRUE(list().checkedMessages().empty());
    ASSERT_TRUE(waitUntil([&] { return !cardsShown(); })) << "the pane stayed on the cards";
    checkpoint("the last card cleared");
}

// Bulk trash from the cards' toolbar: the strip covers the toolbar in the
// delete colour, goes after a second, and only then does the pane go back
// to the list's message; the messages reach the service's Trash.
TEST_F(AppCardSelectionTest, BulkTrashConfirmsThenHandsThePaneBackAndReachesTheService) {
    const auto kim = deliverFrom(kKim, 2, "From Kim");
    const auto jo = deliverFrom(kJo, 1, "From Jo");
    const auto other = deliverFrom(kAri, 1, "Stays");
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& mid : {kim[0], kim[1], jo[0]}) ASSERT_TRUE(toggleRow(mid));
    // The strip's timing is what is checked: animations take their time.
    driver_->setFinishesAnimationsAtOnce(false);

    driver_->tap(cards().trashButton());
    driver_->drain();
    acceptBulkWarning();
    ASSERT_TRUE(waitUntil([&] { return confirmationShows(); })) << "no confirmation strip";
    EXPECT_EQ(cards().confirmationMessageLabel().text(),
              *ZPMessageTriageHelper::confirmationMessageWithOperation(ZPTriageOperation::Delete, 3));
    EXPECT_EQ(cards().confirmationCountLabel().text(), "3");
    EXPECT_EQ(cards().confirmationView()->backgroundColor(),
              ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(ZPTriageOperation::Delete));
    EXPECT_TRUE(cards().isConfirmationPending());
    EXPECT_TRUE(cardsShown()) << "the pane left the cards before the confirmation ended";

    driver_->advance(0.5);
    EXPECT_TRUE(confirmationShows()) << "the strip went before its second";
    EXPECT_TRUE(cardsShown());
    driver_->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return !confirmationShows() && !cards().isConfirmationPending(); }));
    ASSERT_TRUE(waitUntil([&] { return !cardsShown() && messageScreen() != nullptr; }))
        << "the queued reload of the pane did not run";
    const auto rows = rowsOnScreen();
    for (const auto& mid : {kim[0], kim[1], jo[0]})
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.mid == mid; }))
            << mid;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.mid == other.front(); }));

    ASSERT_TRUE(allPushed());
    const auto trash = serviceRows(kTrashFolderID);
    for (const auto& subject : {"From Kim 1", "From Kim 2", "From Jo 1"})
        EXPECT_TRUE(
            std::any_of(trash.begin(), trash.end(), [&](const Row& r) { return r.subject == subject; }))
            << subject << " is not in the service's Trash";
    checkpoint("after the bulk trash", Compare::ScreenStoreAndService);
}

// Bulk read over unread messages: the read button gives way to the unread
// button once the read is done; the strip is in the toggle colour and fades.
TEST_F(AppCardSelectionTest, BulkReadSwapsTheToggleOnceDone) {
    const auto kim = deliverFrom(kKim, 2, "From Kim");
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& mid : kim) ASSERT_TRUE(toggleRow(mid));
    ASSERT_FALSE(cards().markAsReadButton().isHidden());
    driver_->setFinishesAnimationsAtOnce(false);

    driver_->tap(cards().markAsReadButton());
    ASSERT_TRUE(waitUntil([&] { return confirmationShows(); }));
    EXPECT_TRUE(cards().markAsReadButton().isHidden());
    EXPECT_FALSE(cards().markAsUnreadButton().isHidden()) << "the toggle did not swap";
    EXPECT_EQ(cards().confirmationView()->backgroundColor(),
              ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(ZPTriageOperation::Read));
    EXPECT_TRUE(cardsShown()) << "a read takes no card away";
    EXPECT_EQ(cards().countOfCards(), 1u);
    driver_->advance(1.5);
    ASSERT_TRUE(waitUntil([&] { return !cards().isConfirmationPending(); }));
    EXPECT_EQ(cards().groupStates().unreadCount(), 0) << "the cards still count unread messages";
    ASSERT_TRUE(allPushed());
    for (const auto& mid : kim) EXPECT_TRUE(serviceRead(mid)) << mid << " is unread on the service";
}

// A triage the store refuses, from the cards' toolbar: the user is told, and
// no strip says it was done; the cards, the rows and the toggles stay.
TEST_F(AppCardSelectionTest, ABulkTriageTheStoreRefusesShowsNoStripAndKeepsEverything) {
    const auto kim = deliverFrom(kKim, 2, "From Kim");
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& mid : kim) ASSERT_TRUE(toggleRow(mid));
    {
        DiskFaultScope full;
        DiskFaults::fillStore();
        driver_->tap(cards().markAsReadButton());
        ASSERT_TRUE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; }))
            << "the refused change was not told";
    }
    EXPECT_EQ(alertMessage(), localized("kTriageFailedMessage"));
    tapAlertButton(0);
    driver_->drain();
    driver_->advance(1.5);
    EXPECT_FALSE(confirmationShows()) << "a strip told of a change that was not made";
    EXPECT_FALSE(cards().isConfirmationPending());
    EXPECT_FALSE(cards().markAsReadButton().isHidden()) << "the toggle swapped";
    EXPECT_EQ(cards().countOfCards(), 1u);
    EXPECT_EQ(list().checkedMessages().size(), 2u);
    EXPECT_TRUE(cards().toolbarArea().isUserInteractionEnabled());
    checkpoint("the refused bulk read");

    // Again, with room on the disk: the trash goes through.
    driver_->tap(cards().trashButton());
    driver_->drain();
    acceptBulkWarning();
    ASSERT_TRUE(waitUntil([&] { return confirmationShows(); }));
}

// Select All puts every row the list holds on the cards, a card per
// sender, the list taking no touch until they are on; a folder switch from
// the drawer then clears them.
TEST_F(AppCardSelectionTest, SelectAllPutsEveryRowOnTheCardsAndAFolderSwitchClearsThem) {
    deliverFrom(kKim, 20, "From Kim");
    deliverFrom(kJo, 20, "From Jo");
    ASSERT_NO_FATAL_FAILURE(start());
    auto& shown = list();
    // A row checked puts the list in edit mode, whose bar offers Select All.
    ASSERT_TRUE(toggleRow(rowsOnScreen().front().mid));
    tapBarItem(shown.selectAllItem());
    if (cards().isAddingCards()) {
        EXPECT_FALSE(shown.navigationController()->view()->isUserInteractionEnabled())
            << "the list takes touches while the cards fill";
    }
    ASSERT_TRUE(cardsSettled());
    const auto& checked = shown.checkedMessages();
    std::map<std::string, int> bySender;
    for (const auto& m : checked) ++bySender[ZPCardSelectionItem::cardKeyForMessage(*m)];
    EXPECT_EQ(cards().countOfCards(), bySender.size());
    EXPECT_EQ(cards().totalSelectedMessages(), static_cast<int>(checked.size()));
    for (const auto& card : cards().cards())
        EXPECT_EQ(static_cast<int>(card->count()), bySender[card->key()]) << card->key();
    EXPECT_TRUE(shown.navigationController()->view()->isUserInteractionEnabled());
    checkpoint("every row on the cards");

    ASSERT_TRUE(openDrawer());
    ASSERT_TRUE(tapDrawerFolder("Receipts"));
    ASSERT_TRUE(waitForList());
    EXPECT_EQ(cards().countOfCards(), 0u) << "the old folder's cards stayed";
    EXPECT_EQ(cards().totalSelectedMessages(), 0);
    EXPECT_FALSE(cardsShown());
    checkpoint("Receipts after the switch");
}

// A card's own trash: its panel closes at once, its confirmation covers the
// card's row for a second, and only then does the row go; the other card
// stays, and the messages reach the service's Trash.
TEST_F(AppCardSelectionTest, TrashOnACardConfirmsOverItsRowWhichGoesAfterwards) {
    const auto kim = deliverFrom(kKim, 2, "From Kim");
    const auto jo = deliverFrom(kJo, 1, "From Jo");
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& mid : {kim[0], kim[1], jo[0]}) ASSERT_TRUE(toggleRow(mid));
    driver_->setFinishesAnimationsAtOnce(false);
    auto* kimRow = dynamic_cast<ZPCardSelectionCell*>(cards().tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(kimRow);
    ASSERT_EQ(kimRow->senderName().text(), "Kim Lee");
    driver_->tap(*kimRow);
    auto& panel = cards().cardSwipeController();
    ASSERT_TRUE(waitUntil([&] { return panel.swipeManager().sideSwipeState() == ZPSideSwipeState::Open; }))
        << "a tap did not open the card";
    EXPECT_EQ(panel.swipedCard(), cards().cards().front());
    checkpoint("Kim's card open");

    driver_->tap(panel.trashButton());
    driver_->drain();
    acceptBulkWarning();
    ASSERT_TRUE(waitUntil([&] { return panel.swipeManager().sideSwipeState() == ZPSideSwipeState::Idle; }))
        << "the panel stayed open";
    ASSERT_TRUE(waitUntil([&] { return cards().isConfirmationPending(); }));
    EXPECT_EQ(cardRowsShown(), (std::vector<std::string>{"Jo Park"})) << "the trashed card's row shows";
    EXPECT_EQ(cards().tableView().numberOfRowsInSection(0), 2) << "the row went before its confirmation";
    driver_->advance(1.3);
    ASSERT_TRUE(waitUntil([&] { return !cards().isConfirmationPending(); }));
    EXPECT_EQ(cards().tableView().numberOfRowsInSection(0), 1);
    EXPECT_EQ(cardsOnScreen(), (std::vector<std::string>{cardLine("Jo Park", jo)}));
    EXPECT_TRUE(cardsShown());
    checkpoint("Kim's card trashed");
    ASSERT_TRUE(allPushed());
    const auto trash = serviceRows(kTrashFolderID);
    for (const auto& subject : {"From Kim 1", "From Kim 2"})
        EXPECT_TRUE(
            std::any_of(trash.begin(), trash.end(), [&](const Row& r) { return r.subject == subject; }))
            << subject << " is not in the service's Trash";
}

// Folders whose messages are not triaged by cards show a picture instead.
TEST_F(AppCardSelectionTest, SentDraftsAndStarredShowAPictureInsteadOfCards) {
    const auto sent = deliverFrom(kKim, 1, "Sent one", kSentFolderID, true);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(showFolder("Sent", kSentFolderID));
    ASSERT_TRUE(toggleRow(sent.front()));
    EXPECT_TRUE(cards().tableView().isHidden());
    EXPECT_FALSE(cards().noCardsBackgroundView().isHidden());
    ASSERT_TRUE(cards().noCardsBackgroundView().image());
    EXPECT_EQ(cards().noCardsBackgroundView().image()->name, "triageview_img_sent~ipad");
    checkpoint("a sent message checked");
}

}  // namespace
}  // namespace pellam::test
