// Triage from the message list with the real engine against the loopback
// service: rows checked in edit mode with the edit-mode bar and the phone's
// toolbar, Select All, the toolbar's buttons through to the service, the
// move picker, a row swiped open and trashed, and triage offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MessageList/MessageListTestSupport.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "Toolbars/ZPMessageListToolbarButtons.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationItem.h"
#include "support/Contrast.h"
#include "support/DiskFaults.h"

namespace pellam {
namespace {

using test::MessageListTest;

// Every image at a button's size, so that the buttons can be tapped.
class ButtonSizedImages : public ui::ImageSource {
  public:
    ui::ImagePtr imageNamed(const std::string& name) const override {
        auto image = std::make_shared<ui::Image>();
        image->name = name;
        image->size = {30, 30};
        return image;
    }
};

class MessageListTriageTest : public MessageListTest {
  protected:
    void SetUp() override {
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
        ui::ImageSource::setCurrent(std::make_shared<ButtonSizedImages>());
        // Before the store opens, so that a test can fill the disk under it.
        test::DiskFaults::install();
        MessageListTest::SetUp();
        // The move picker and compose come to the test instead of a window.
        ZPToolbarActions::setShell(
            {.makeComposeScreen = {},
             .present = [this](ui::ViewControllerPtr controller,
                               std::function<void()>) { presented_ = std::move(controller); },
             .checkReachability = [this](std::function<void(bool)> answer) { answer(reachable_.load()); },
             .logEvent = {},
             .logMessageListPageView = {}});
        account_->setConfirmDelete(false);
        account_->setConfirmMarkAsSpam(false);
        ASSERT_TRUE(mainContext()->save().ok());
    }
    void TearDown() override {
        test::DiskFaults::clear();
        while (ui::AlertView::visibleAlert())
            ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
        presented_.reset();
        ZPToolbarActions::setShell({});
        MessageListTest::TearDown();
        ui::ImageSource::setCurrent(nullptr);
    }

    ui::NavigationController& navigation() { return *list_->navigationController(); }
    void check(int row) {
        ASSERT_TRUE(cellAt(row)) << row;
        cellAt(row)->selectForEdit();
        driver_->drain();
    }
    std::shared_ptr<ZPMessage> messageAt(int row) {
        auto object =
            list_->fetchedResultsController()->objectAtIndexPath({0, static_cast<std::size_t>(row)});
        return std::dynamic_pointer_cast<ZPMessage>(object);
    }
    std::string titleShown() {
        auto* label = dynamic_cast<ui::Label*>(list_->navigationItem().titleView().get());
        return label ? label->text() : list_->title().value_or("");
    }
    // The toolbar item at an index, as the screen shows it.
    ui::BarButtonItemPtr toolbarItem(std::size_t index) {
        const auto& items = list_->toolbarItems();
        return index < items.size() ? items[index] : nullptr;
    }
    bool waitForRows(int n) {
        return until([&] { return rows() == n; });
    }
    ui::Point rowCentre(int row) {
        const ui::Rect r = table().rectForRowAtIndexPath({0, row});
        return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }
    ZPSideSwipeState swipeState() { return list_->sideSwipeController().swipeManager().sideSwipeState(); }
    // A finger dragged across the row from right to left.
    void swipeOpen(int row) {
        const ui::Point c = rowCentre(row);
        driver_->pan(table(), {300, c.y}, {40, c.y}, 0.3);
        driver_->drain();
    }

    // Every change pushed; what is left is told when it is not.
    // The pushes made while offline have failed and wait for the next try.
    bool offlinePushesFailed(std::size_t count) {
        return waitFor([&] {
            auto all = pending();
            return all.size() == count &&
                   std::all_of(all.begin(), all.end(), [](auto& p) { return p.ttl == 2; });
        });
    }
    // Every change pushed, with the syncs a check mail or a pull starts
    // now and then (a mark still on its way when its message moved goes with
    // the next one); what is left is told when it does not get there.
    ::testing::AssertionResult allPushed() {
        auto& syncer = mailprocessing::ZPMailSyncer::sharedInstance();
        for (int attempt = 0; attempt < 10; ++attempt) {
            syncer.syncAllLocallyModifiedMessagesForAccount(account_, [] {});
            syncer.queue()->sync([] {});
            if (runMainUntil([&] { return pending().empty(); }, std::chrono::seconds(5)))
                return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "still pending:";
        for (const auto& p : pending())
            failure << " " << p.mid << "@" << p.fid << " ttl " << p.ttl << " moved " << p.moved << " read "
                    << p.readModified << " flag " << p.flagModified;
        return failure;
    }
    // The service's copy of a message the list moved: the list's copy takes
    // the id the move gave it once the engine's change merges into the main
    // context, which may come a moment after the push settled.
    std::optional<ServiceState> onServiceOnceMerged(const std::shared_ptr<ZPMessage>& message) {
        std::optional<ServiceState> state;
        until([&] {
            state = onService(message->mid().value_or(""));
            return state.has_value();
        });
        return state;
    }

    ui::ViewControllerPtr presented_;
};

TEST_F(MessageListTriageTest, CheckingRowsEntersEditModeWithItsBarAndThePhoneToolbar) {
    seed("Inbox", 10, {});
    show("Inbox");
    ASSERT_EQ(rows(), 10);
    const auto drawerButton = list_->navigationItem().leftBarButtonItem();
    EXPECT_TRUE(navigation().isToolbarHidden());

    // A row selected for display loses its selection to the first check.
    table().selectRowAtIndexPath(ui::IndexPath{0, 4}, false, ui::TableViewScrollPosition::None);
    check(0);
    EXPECT_TRUE(list_->isCurrentlyEditing());
    EXPECT_FALSE(table().indexPathForSelectedRow().has_value());
    EXPECT_FALSE(navigation().isToolbarHidden()) << "the toolbar shows at once";
    EXPECT_EQ(titleShown(), "Select All");
    EXPECT_EQ(list_->navigationItem().leftBarButtonItem(), list_->selectAllItem());
    EXPECT_EQ(list_->navigationItem().rightBarButtonItem(), list_->exitEditModeItem());
    ASSERT_EQ(list_->toolbarItems().size(), 9u);
    EXPECT_EQ(toolbarItem(ZPMessageListToolbarButtons::kReadItemIndex),
              list_->messageListToolbarButtons().markAsReadButton());

    // Select All with one of ten checked checks them all; again, none.
    list_->selectAllMessages();
    driver_->drain();
    EXPECT_EQ(list_->checkedMessages().size(), 10u);
    EXPECT_EQ(titleShown(), "Deselect All");
    for (const auto& path : table().indexPathsForVisibleRows())
        EXPECT_TRUE(cellAt(path.row)->checkedState()) << path.row;
    list_->selectAllMessages();
    driver_->drain();
    EXPECT_TRUE(list_->checkedMessages().empty());
    EXPECT_TRUE(navigation().isToolbarHidden());
    EXPECT_EQ(list_->navigationItem().titleView(), nullptr);
    EXPECT_EQ(list_->navigationItem().leftBarButtonItem(), drawerButton);

    // Unchecking the last checked row leaves edit mode and takes the toolbar away.
    check(2);
    check(3);
    ASSERT_FALSE(navigation().isToolbarHidden());
    check(2);
    EXPECT_FALSE(navigation().isToolbarHidden());
    // It slides down out of sight, then goes.
    driver_->setFinishesAnimationsAtOnce(false);
    const ui::Rect shownAt = navigation().toolbar().frame();
    check(3);
    EXPECT_FALSE(list_->isCurrentlyEditing());
    driver_->advance(kZPTriageToolbarHideDuration / 2);
    EXPECT_FALSE(navigation().isToolbarHidden());
    EXPECT_GT(navigation().toolbar().layer().presentation().frame().origin.y, shownAt.origin.y);
    driver_->advance(kZPTriageToolbarHideDuration);
    EXPECT_TRUE(navigation().isToolbarHidden());
    EXPECT_EQ(list_->navigationItem().titleView(), nullptr);
}

// The card screen's side of the list on a tablet, written down.
class HeardChecks : public ZPMessageListTriageSelectionDelegate {
  public:
    std::vector<std::string> heard;
    void didSelectCellForTriagingWithMessage(const std::shared_ptr<ZPMessage>& m) override {
        heard.push_back("check " + m->mid().value_or(""));
    }
    void didDeSelectCellForTriagingWithMessage(const std::shared_ptr<ZPMessage>& m) override {
        heard.push_back("uncheck " + m->mid().value_or(""));
    }
    void messageStateChanged(const std::shared_ptr<ZPMessage>&) override {}
    void didSelectAllCellsForTriagingWithMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& all) override {
        heard.push_back("all " + std::to_string(all.size()));
    }
    void removeDeSelectCellsForTriagingWithMessages(const std::vector<std::shared_ptr<ZPMessage>>&) override {
    }
    void didDeSelectAllCellsForTriaging() override { heard.push_back("none"); }
    void refreshToolbarButtonsForAllCards() override {}
};

TEST_F(MessageListTriageTest, OnATabletTheChecksGoToTheCardScreenAndNoToolbarShows) {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    environment_->pad = true;
    HeardChecks cards;
    list_->setTriageSelectionDelegate(&cards);
    seed("Inbox", 4, {});
    show("Inbox");
    ASSERT_EQ(rows(), 4);
    cards.heard.clear();
    const std::string first = *messageAt(0)->mid(), second = *messageAt(1)->mid();
    check(0);
    check(1);
    check(0);
    EXPECT_TRUE(navigation().isToolbarHidden());
    EXPECT_EQ(titleShown(), "Select All");
    list_->selectAllMessages();
    list_->clearSelectedMessages();
    EXPECT_EQ(cards.heard, (std::vector<std::string>{"check " + first, "check " + second, "uncheck " + first,
                                                     "all 4", "none"}));
    EXPECT_TRUE(navigation().isToolbarHidden());
    list_->setTriageSelectionDelegate(nullptr);
}

TEST_F(MessageListTriageTest, TheToolbarMarksStarsAndMovesTheCheckedRowsAndTheServiceFollows) {
    seed("Inbox", 6, {});
    show("Inbox");
    ASSERT_EQ(rows(), 6);
    const std::vector<std::shared_ptr<ZPMessage>> three = {messageAt(0), messageAt(1), messageAt(2)};
    for (int row : {0, 1, 2}) check(row);

    // Read and star leave the rows checked; the toolbar swaps to their partners.
    list_->markMessageUnread();
    ASSERT_TRUE(until([&] {
        return std::all_of(three.begin(), three.end(), [](auto& m) { return m->isRead().value_or(false); });
    }));
    list_->starMessage();
    ASSERT_TRUE(until([&] {
        return std::all_of(three.begin(), three.end(), [](auto& m) { return m->flagged().value_or(false); });
    }));
    driver_->drain();
    EXPECT_EQ(list_->checkedMessages().size(), 3u);
    // The toolbar follows once the change has reached the list's own
    // records, which may be a turn of the main queue after the triager's.
    EXPECT_TRUE(until([&] {
        return toolbarItem(ZPMessageListToolbarButtons::kReadItemIndex) ==
                   list_->messageListToolbarButtons().markAsUnreadButton() &&
               toolbarItem(ZPMessageListToolbarButtons::kStarItemIndex) ==
                   list_->messageListToolbarButtons().unstarButton();
    })) << "the toolbar did not swap to the partners";

    // Move through the picker: the rows leave and the checks go with them.
    list_->moveToFolder();
    auto picker = std::dynamic_pointer_cast<ZPFolderListViewController>(presented_);
    ASSERT_TRUE(picker);
    picker->view();
    const auto& destinations = picker->userFolders();
    const auto receipts = std::find_if(destinations.begin(), destinations.end(), [](auto& f) {
        return f->fid() == std::optional<std::string>("Receipts");
    });
    ASSERT_NE(receipts, destinations.end());
    picker->didSelectRowAtIndexPath(picker->tableView(),
                                    {0, static_cast<int>(receipts - destinations.begin())});
    ASSERT_TRUE(waitForRows(3));
    // Once the triager has answered: the checks gone, the toolbar with them.
    EXPECT_TRUE(until([&] { return list_->checkedMessages().empty() && navigation().isToolbarHidden(); }));

    // Spam the next one; then the service agrees with everything.
    const auto spammed = messageAt(0);
    check(0);
    list_->spamMessage();
    ASSERT_TRUE(waitForRows(2));
    ASSERT_TRUE(allPushed());
    for (const auto& m : three) {
        const auto state = onServiceOnceMerged(m);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->fid, "Receipts");
        EXPECT_TRUE(state->read);
        EXPECT_TRUE(state->flagged);
    }
    const auto spam = onServiceOnceMerged(spammed);
    ASSERT_TRUE(spam);
    EXPECT_EQ(spam->fid, "%40B%40Bulk");
}

// A change the store refuses leaves the checked messages where they were:
// they stay checked with the toolbar up, for another try.
TEST_F(MessageListTriageTest, ATriageTheStoreRefusesKeepsTheChecksAndTheToolbar) {
    seed("Inbox", 4, {});
    show("Inbox");
    struct Case {
        const char* name;
        void (ZPMessageListViewController::*button)();
    } cases[] = {
        {"delete", &ZPMessageListViewController::trashMessage},
        {"spam", &ZPMessageListViewController::spamMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(0);
        check(2);
        const auto checked = list_->checkedMessages();
        ASSERT_EQ(checked.size(), 2u);
        ASSERT_FALSE(navigation().isToolbarHidden());
        {
            test::DiskFaultScope full;
            test::DiskFaults::fillStore();
            ((*list_).*c.button)();
            ASSERT_TRUE(until([&] { return ui::AlertView::visibleAlert() != nullptr; }));
        }
        ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
        driver_->drain();
        EXPECT_EQ(rows(), 4);
        EXPECT_EQ(list_->checkedMessages(), checked);
        EXPECT_FALSE(navigation().isToolbarHidden());
        list_->clearSelectedMessages();
        driver_->drain();
    }
}

TEST_F(MessageListTriageTest, SelectAllOnALargeFolderWarnsThenTrashesEveryRow) {
    constexpr int kCount = 2000;
    seed("Inbox", kCount, {});
    reachable_ = false;  // the rows come from the store; the push waits
    list_->setCurrentFolder(folder("Inbox"));
    settleUi();
    ASSERT_EQ(rows(), kCount);
    check(0);
    list_->selectAllMessages();
    ASSERT_EQ(list_->checkedMessages().size(), static_cast<std::size_t>(kCount));

    list_->trashMessage();
    driver_->drain();
    auto* warning = ui::AlertView::visibleAlert().get();
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->title().find("2000"), std::string::npos) << warning->title();
    ASSERT_TRUE(driver_->tapAlertButton(1));
    ASSERT_TRUE(waitForRows(0));
    driver_->drain();
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "no delete confirmation after the warning";
    EXPECT_FALSE(list_->isFullScreenActivityIndicatorShown());
    EXPECT_TRUE(list_->checkedMessages().empty());
    ASSERT_TRUE(offlinePushesFailed(kCount));

    reachable_ = true;
    ASSERT_TRUE(allPushed());
    const std::size_t inTrash = service_->withMailbox(
        [&](testservice::Mailbox& mailbox) { return mailbox.account(kEmail)->folder("Trash")->count(); });
    EXPECT_EQ(inTrash, static_cast<std::size_t>(kCount));
}

TEST_F(MessageListTriageTest, ARowSwipedOpenIsTrashedFromItsPanel) {
    seed("Inbox", 5, {});
    show("Inbox");
    ASSERT_EQ(rows(), 5);

    // A vertical drag scrolls and never opens a row.
    const ui::Point c = rowCentre(1);
    driver_->pan(table(), {160, c.y}, {170, c.y + 150}, 0.3);
    driver_->drain();
    EXPECT_EQ(swipeState(), ZPSideSwipeState::Idle);

    const auto target = messageAt(1);
    swipeOpen(1);
    ASSERT_EQ(swipeState(), ZPSideSwipeState::Open);
    EXPECT_TRUE(list_->sideSwipeController().isMessageSwiped(target));
    EXPECT_EQ(list_->swipedCell(), cellAt(1));
    auto panel = list_->sideSwipeController().sideSwipeView();
    ASSERT_TRUE(panel && panel->superview() == &table());

    // Another row tapped while one is open: the open one closes first.
    driver_->tap(table(), rowCentre(3));
    driver_->advance(0.5);
    driver_->drain();
    EXPECT_EQ(swipeState(), ZPSideSwipeState::Idle);
    EXPECT_EQ(list_->swipedCell(), nullptr);

    swipeOpen(1);
    ASSERT_EQ(swipeState(), ZPSideSwipeState::Open);
    driver_->tap(*list_->sideSwipeController().sideSwipeToolbarUtility().trashButton());
    ASSERT_TRUE(waitForRows(4));
    // The panel closes once the triager has answered.
    EXPECT_TRUE(until([&] {
        driver_->advance(0.1);
        return swipeState() == ZPSideSwipeState::Idle;
    }));
    EXPECT_EQ(folder("Trash")->messages().size(), 1u);
    ASSERT_TRUE(allPushed());
    const auto trashed = onServiceOnceMerged(target);
    ASSERT_TRUE(trashed) << "moves " << service_->requestCount("MoveMessage") << " deletes "
                         << service_->requestCount("DeleteMessage");
    EXPECT_EQ(trashed->fid, "Trash");
}

TEST_F(MessageListTriageTest, OfflineTriageShowsAtOnceAndTheServiceAgreesWhenTheNetworkReturns) {
    seed("Inbox", 3, {});
    show("Inbox");
    reachable_ = false;
    const auto first = messageAt(0);
    check(0);
    list_->markMessageUnread();
    ASSERT_TRUE(until([&] { return first->isRead().value_or(false); }));
    driver_->drain();
    EXPECT_TRUE(cellAt(0)->message()->isRead().value_or(false));
    EXPECT_FALSE(onService(*first->mid())->read);
    ASSERT_TRUE(offlinePushesFailed(1));

    reachable_ = true;
    ASSERT_TRUE(allPushed());
    EXPECT_TRUE(onService(*first->mid())->read);
}

// The toast after a triage reads on every confirmation colour it takes.
TEST_F(MessageListTriageTest, TheToastReadsOnEveryConfirmationColour) {
    auto list = std::make_shared<ZPMessageListViewController>();
    for (int code = 0; code <= 8; ++code) {
        const auto background = ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(
            static_cast<ZPTriageOperation>(code));
        EXPECT_GE(test::contrastRatio(list->bottomStatusLabel()->textColor(), background), 4.5) << code;
    }
}

}  // namespace
}  // namespace pellam
