// The row side swipe on the message list with the real store and triager:
// the panel's buttons for each folder and message, the panel under the row
// as the row follows the finger, and what a button of the open panel does
// to the row's message and to the panel.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/RecordsEnvironment.h"
#include "MessageList/MessageListTestSupport.h"
#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageList/ZPMessageListSearchResultCell.h"
#include "MessageList/ZPMessageListViewController.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "Toolbars/ZPToolbarActions.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/DiskFaults.h"

namespace pellam {
namespace {

using test::MessageListTest;
using test::SignedIn;

// The list's side of the swipe, written down.
class ListSide : public SideSwipeDelegate {
  public:
    // Keeps the calls in the order they came, so a test can check the whole sequence or just the
    // latest one.
    std::vector<std::string> heard;
    // Stays null until the controller asks the list to take a message out. Tests wait for it after
    // a trash that works and expect null after a star or a refused trash.
    std::shared_ptr<ZPMessage> removed;
    void swipeViewDidDisappear() override { heard.push_back("disappear"); }
    void swipeDidAppearForCell(ZPMessageListCell&) override { heard.push_back("appear"); }
    void removeMessageFromListVCTriageList(const std::shared_ptr<ZPMessage>& message,
                                           ZPMessageListCell&) override {
        heard.push_back("remove");
        removed = message;
    }
};

// The controller with its usage events written down.
class LoggingSwipeController : public ZPSideSwipeController {
  public:
    using ZPSideSwipeController::ZPSideSwipeController;
    // A plain event is stored by its name, an event with an action as the two joined by a slash,
    // such as "SwipeDelete/Delete".
    std::vector<std::string> logged;

  protected:
    void logMessageListAction(const std::string& event) override { logged.push_back(event); }
    void logMessageListEventWithAction(const std::string& event, const std::string& action) override {
        logged.push_back(event + "/" + action);
    }
};

// Runs a swipe controller of its own against the real list's table, with listSide_ hearing what
// the list would be told. A test seeds and shows a folder, calls installPan() so that sideways
// pans reach swipe_, opens a row and then taps a button of the panel. The tap acts on the message
// that the pan handed to swipe_.
class SideSwipeTest : public MessageListTest {
  protected:
    void SetUp() override {
        // Before the store opens, so that a test can fill the disk under it.
        test::DiskFaults::install();
        MessageListTest::SetUp();
        // The present hook catches the screen in presented_ instead of showing it, which is how
        // the move picker test gets at its picker. The hook captures this fixture, so TearDown has
        // to replace the shell.
        ZPToolbarActions::setShell(
            {.makeComposeScreen = {},
             .present = [this](ui::ViewControllerPtr screen, std::function<void()>) { presented_ = screen; },
             .checkReachability = {},
             .logEvent = [](const std::string&, std::optional<std::uint32_t>) {},
             .logMessageListPageView = {}});
        // The controller is given a bare pointer to listSide_. That member is declared before
        // swipe_, so it outlives the controller.
        swipe_ = std::make_unique<LoggingSwipeController>(&listSide_);
    }

    void TearDown() override {
        // The disk faults go first, so that the settling and the base teardown below don't run
        // under a fault a test has set.
        test::DiskFaults::clear();
        while (auto alert = ui::AlertView::visibleAlert()) alert->dismissWithClickedButtonIndex(0, false);
        settleUi();
        swipe_.reset();
        presented_.reset();
        // Drops the hook that captured this fixture, which would otherwise outlast it.
        ZPToolbarActions::setShell({});
        MessageListTest::TearDown();
    }

    // A pan on the table that drives the controller as the list does: the
    // row under the finger, its message told once as the pan starts.
    // This test's controller takes the table's sideways pans in place of
    // the list's own.
    void installPan() {
        table().removeGestureRecognizer(&list_->panGestureRecognizer());
        pan_ = std::make_shared<ui::PanGestureRecognizer>();
        pan_->addTarget(nullptr, [this](ui::GestureRecognizer& g) {
            // The row at the finger's height: the finger may leave the
            // table sideways.
            const double y = pan_->locationInView(&table()).y;
            const auto path = table().indexPathForRowAtPoint({table().bounds().size.width / 2, y});
            // No row at that height gives an empty path and so a null cell, and the event is then
            // dropped.
            auto* cell = path ? cellAt(path->row) : nullptr;
            if (!cell) return;
            // The state is read before swipe() handles the event. The first event of a pan
            // therefore finds it not yet Tracking and sets the message, which also builds the
            // buttons for it; later events of the same pan skip this.
            if (swipe_->swipeManager().sideSwipeState() != ZPSideSwipeState::Tracking)
                swipe_->setMessageSwiped(cell->message());
            swipe_->swipe(g, *cell, *path, table(), pan_->translationInView(&table()),
                          pan_->velocityInView(&table()));
        });
        table().addGestureRecognizer(pan_);
    }
    // Drags row `row` sideways by dx; lifts unless told.
    void drag(int row, double dx, bool lift = true) {
        // The finger goes down 30 points below the row's top edge at x 200, so a dx of -200 ends
        // at x 0. The row must have a cell, as the result of cellAt() is used unchecked.
        const double y = cellAt(row)->frame().origin.y + 30;
        driver_->pan(table(), {200, y}, {200 + dx, y}, 0.5, lift);
    }
    // Swipes the row open from the right.
    void open(int row) {
        // The finger lifts at x 0, and the 0.2 seconds after it let the row come to rest before
        // the state is checked.
        drag(row, -200);
        driver_->advance(0.2);
        ASSERT_EQ(swipe_->swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    }
    // The action is sent straight to the button and not through a touch, so whether the button is
    // enabled is checked separately first.
    void tap(const std::shared_ptr<ui::Button>& button) {
        ASSERT_TRUE(button->isEnabled());
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    }
    // Goes by the panel's parent view: it holds as long as the panel sits in the table, whichever
    // row it lies under.
    bool panelShows() { return swipe_->sideSwipeView()->superview() == &table(); }
    // Three read Inbox rows on a tablet, the middle one shown in the detail
    // pane and swiped open; answers it and the row below it.
    std::pair<std::shared_ptr<ZPMessage>, std::shared_ptr<ZPMessage>> openTheShownRowOnATablet() {
        // This sets the environment's own tablet flag. The device idiom is a separate switch,
        // which the calling tests hold through PadIdiom.
        environment_->pad = true;
        seed("Inbox", 3, {.read = true});
        show("Inbox");
        installPan();
        // The messages are taken from the cells before anything moves, so the tests can still
        // compare them once rows have gone or shifted.
        const auto shown = cellAt(1)->message(), next = cellAt(2)->message();
        list_->setSelectedMessage(shown);
        open(1);
        return {shown, next};
    }

    // Empty until installPan() is called; drag() and open() rely on it to reach swipe_.
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    ui::ViewControllerPtr presented_;
    ListSide listSide_;
    std::unique_ptr<LoggingSwipeController> swipe_;
};

TEST_F(SideSwipeTest, TheButtonsFollowTheFolderAndTheMessage) {
    auto& u = swipe_->sideSwipeToolbarUtility();
    // Maps each button's address to a short name. A view on the bar that is none of these eight
    // makes names.at() throw, so an unexpected button can't pass unnoticed.
    const std::map<const ui::View*, std::string> names{
        {u.spamButton().get(), "spam"},         {u.unspamButton().get(), "unspam"},
        {u.markReadButton().get(), "read"},     {u.markUnreadButton().get(), "unread"},
        {u.moveToFolderButton().get(), "move"}, {u.trashButton().get(), "trash"},
        {u.starButton().get(), "star"},         {u.unstarButton().get(), "unstar"},
    };
    // The buttons on the bar in order, a disabled one marked with "-".
    auto shown = [&] {
        std::vector<std::string> out;
        const auto& items = swipe_->swipeToolbar()->items();
        EXPECT_TRUE(items.front()->isFlexibleSpace() && items.back()->isFlexibleSpace());
        for (const auto& item : items) {
            if (item->isSpace()) continue;
            // An item whose view is not a ui::Button is marked "-" as well, just like a disabled
            // button.
            auto* button = dynamic_cast<ui::Button*>(item->customView().get());
            out.push_back((button && button->isEnabled() ? "" : "-") + names.at(item->customView().get()));
        }
        return out;
    };
    struct Case {
        const char* folder;
        bool read, flagged;
        // The flags pick one button of each pair: flagged gives unstar, read gives unread. In the
        // Outbox spam and move are disabled, and so are star and unread, while unstar and read
        // stay enabled. Draft disables just spam and move, and the bulk folder has unspam in place
        // of spam.
        std::vector<std::string> buttons;
    };
    // Each case runs on the buttons the one before left.
    const Case cases[] = {
        {"Inbox", false, false, {"star", "read", "spam", "move", "trash"}},
        {"zp__Outbox", false, true, {"unstar", "read", "-spam", "-move", "trash"}},
        {"zp__Outbox", true, false, {"-star", "-unread", "-spam", "-move", "trash"}},
        {"Receipts", true, false, {"star", "unread", "spam", "move", "trash"}},
        {"Draft", true, false, {"star", "unread", "-spam", "-move", "trash"}},
        {"%40B%40Bulk", false, false, {"star", "read", "unspam", "move", "trash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(mainContext());
        message->setIsRead(c.read);
        message->setFlagged(c.flagged);
        message->setFolder(folder(c.folder));
        // Setting the message is enough to rebuild the bar; no pan or row is involved here.
        swipe_->setMessageSwiped(message);
        EXPECT_EQ(shown(), c.buttons);
        EXPECT_EQ(swipe_->swipeToolbar()->superview(), swipe_->sideSwipeView().get());
        ASSERT_EQ(swipe_->sideSwipeView()->subviews().size(), 1u) << "the old bar goes";
        EXPECT_EQ(swipe_->swipeToolbar()
                      ->backgroundImageForToolbarPosition(ui::ToolbarPosition::Any, ui::BarMetrics::Default)
                      ->size,
                  (ui::Size{1, 1}));
    }
    // A folder switch shows the folder's buttons for no message.
    swipe_->updateButtonStateForFolderWithID("Inbox");
    // The same buttons as for the unread, unflagged Inbox message of the first case. The last case
    // left unspam on the bar, so spam here shows that the bar was built again.
    EXPECT_EQ(shown(), (std::vector<std::string>{"star", "read", "spam", "move", "trash"}));
}

TEST_F(SideSwipeTest, ThePanelLiesUnderTheRowWhichFollowsTheFingerAndOpeningIsLogged) {
    seed("Inbox", 3, {.read = true});
    show("Inbox");
    ASSERT_EQ(rows(), 3);
    installPan();
    ZPMessageListCell* row = cellAt(1);
    const ui::Rect home = row->frame();

    // The finger stays down, so the checks below see the row in the middle of a pan, 60 points
    // left of home.
    drag(1, -60, false);
    EXPECT_TRUE(panelShows());
    EXPECT_EQ(swipe_->sideSwipeCell(), row);
    EXPECT_EQ(swipe_->swipedMessage(), row->message());
    const auto& siblings = table().subviews();
    const auto at = [&](const ui::View* v) {
        return std::find_if(siblings.begin(), siblings.end(),
                            [&](const ui::ViewPtr& p) { return p.get() == v; });
    };
    // Later subviews are drawn above earlier ones, so the panel directly before the row in the
    // list is covered by that row and no other view comes between them.
    EXPECT_EQ(at(swipe_->sideSwipeView().get()) + 1, at(row)) << "just below the row";
    // The panel keeps x 0 while the row has moved to x -60, which uncovers a strip of it 60 points
    // wide at the right.
    EXPECT_EQ(swipe_->sideSwipeView()->frame(), (ui::Rect{{0, home.origin.y}, home.size}));
    EXPECT_EQ(row->frame(), (ui::Rect{{-60, home.origin.y}, home.size}));
    EXPECT_EQ(swipe_->sideSwipeView()->backgroundColor()->patternImage->name, "swipe-bg");
    EXPECT_EQ(swipe_->swipeToolbar()->center(), (ui::Point{home.size.width / 2, home.size.height / 2}));
    // Tracking alone logs nothing; the event comes once the finger lifts and the row opens.
    EXPECT_TRUE(swipe_->logged.empty());

    // The pan began at x 200, so x 40 makes the whole movement -160. Touches are given in window
    // coordinates, hence the conversion from the table's.
    driver_->touchMove(*window_, table().convertPointToView({40, home.origin.y + 30}, window_.get()));
    driver_->advance(0.5);
    driver_->touchUp(*window_, table().convertPointToView({40, home.origin.y + 30}, window_.get()));
    // Comparing whole vectors also proves that the opening was logged once and told to the list
    // once.
    EXPECT_EQ(swipe_->logged, std::vector<std::string>{"messageSwipe"});
    EXPECT_EQ(listSide_.heard, std::vector<std::string>{"appear"});

    // Closing takes time: after 0.3 seconds the row is home, the panel is out of the table, and
    // the controller has let go of both the cell and the message.
    swipe_->removeSideSwipeView();
    driver_->advance(0.3);
    EXPECT_FALSE(panelShows());
    EXPECT_EQ(row->frame(), home);
    EXPECT_EQ(swipe_->sideSwipeCell(), nullptr);
    EXPECT_EQ(swipe_->swipedMessage(), nullptr);
    EXPECT_EQ(listSide_.heard.back(), "disappear");

    // A search result row shows its own tiles under it.
    ui::TableView bare(ui::Rect{0, 0, 320, 300});
    auto hit = std::make_shared<ZPMessageListSearchResultCell>();
    bare.addSubview(hit);
    // Called directly, without a pan or a list, because the background depends on the kind of cell
    // passed in.
    swipe_->addSwipeViewTo(*hit, {0, 0}, bare, {-10, 0}, {});
    EXPECT_EQ(swipe_->sideSwipeView()->backgroundColor()->patternImage->name, "swipe-bg-search");
}

TEST_F(SideSwipeTest, TrashFromThePanelTakesTheCheckedRowOutAndClosesThePanel) {
    auto seeded = seed("Inbox", 3, {.read = true});
    show("Inbox");
    installPan();
    cellAt(0)->selectForEdit();  // rows are checked: the list edits
    ASSERT_TRUE(cellAt(0)->checkedState());
    ZPMessageListCell* row = cellAt(0);
    // Held from before the tap, as the row's cell can't be asked for its message once the row has
    // gone.
    const auto message = row->message();
    open(0);

    tap(swipe_->sideSwipeToolbarUtility().trashButton());
    // The last entry is checked because opening the row has already logged an event of its own.
    EXPECT_EQ(swipe_->logged.back(), "SwipeDelete/Delete");
    // The row leaving the table and the call to the list are waited for separately, so the test
    // doesn't depend on which comes first.
    ASSERT_TRUE(until([&] { return rows() == 2; }));
    ASSERT_TRUE(until([&] { return listSide_.removed != nullptr; }));
    EXPECT_EQ(listSide_.removed, message);
    EXPECT_FALSE(row->checkedState()) << "the swiped row unchecked";
    driver_->advance(0.3);
    EXPECT_FALSE(panelShows());
    EXPECT_EQ(swipe_->swipeManager().sideSwipeState(), ZPSideSwipeState::Idle);
    // The message is moved to the Trash folder, not deleted.
    EXPECT_EQ(message->folder()->fid(), "Trash");
}

// A trash the store refuses takes no row away: the row keeps its check, the
// list keeps it among the checked, and the panel closes as after any answer.
TEST_F(SideSwipeTest, ATrashTheStoreRefusesLeavesTheCheckedRowAndClosesThePanel) {
    seed("Inbox", 3, {.read = true});
    show("Inbox");
    installPan();
    cellAt(0)->selectForEdit();
    ZPMessageListCell* row = cellAt(0);
    const auto message = row->message();
    open(0);
    {
        // The fault lasts for this block. The wait for the alert is inside it, so the store is
        // still full when the trash is tried; the alert is the sign that it was refused.
        test::DiskFaultScope full;
        test::DiskFaults::fillStore();
        tap(swipe_->sideSwipeToolbarUtility().trashButton());
        ASSERT_TRUE(until([&] { return ui::AlertView::visibleAlert() != nullptr; }));
    }
    driver_->advance(0.3);
    EXPECT_FALSE(panelShows());
    EXPECT_EQ(rows(), 3);
    // The list was not asked to remove anything, which goes with the kept check and the unchanged
    // folder below.
    EXPECT_EQ(listSide_.removed, nullptr);
    EXPECT_TRUE(row->checkedState());
    EXPECT_EQ(message->folder()->fid(), "Inbox");
}

TEST_F(SideSwipeTest, StarFromThePanelKeepsTheRowAndClosesThePanel) {
    seed("Inbox", 3, {.read = true});
    show("Inbox");
    installPan();
    const auto message = cellAt(1)->message();
    open(1);

    tap(swipe_->sideSwipeToolbarUtility().starButton());
    EXPECT_EQ(swipe_->logged.back(), "SwipeMarkStar/MarkStar");
    // The row count stays at 3 here, so the state leaving Open is the sign to wait for.
    ASSERT_TRUE(until([&] { return swipe_->swipeManager().sideSwipeState() != ZPSideSwipeState::Open; }));
    driver_->advance(0.3);
    EXPECT_FALSE(panelShows());
    // The flag is optional, and an unset one counts as not starred.
    EXPECT_TRUE(message->flagged().value_or(false));
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(listSide_.removed, nullptr) << "the row stays";
}

TEST_F(SideSwipeTest, CancellingTheMovePickerLeavesThePanelOpen) {
    seed("Inbox", 2, {.read = true});
    show("Inbox");
    installPan();
    const auto message = cellAt(0)->message();
    open(0);

    tap(swipe_->sideSwipeToolbarUtility().moveToFolderButton());
    // The cast gives null if nothing or some other screen was presented, and the assert then ends
    // the test before the picker is used.
    auto picker = std::dynamic_pointer_cast<ZPFolderListViewController>(presented_);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->messagesToMove(), ZPTriageMessages{message});
    picker->cancelPressed();
    settleUi();
    // Longer than the 0.3 seconds the other tests allow for closing, so a panel that had begun to
    // close would be gone by the checks.
    driver_->advance(0.5);
    EXPECT_EQ(swipe_->swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_TRUE(panelShows());
    EXPECT_EQ(swipe_->swipedMessage(), message);
    EXPECT_EQ(rows(), 2);
}

// A tablet for as long as it lives.
struct PadIdiom {
    PadIdiom() { ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad); }
    // Clears the setting in a destructor, so the idiom is also reset when a failed assert leaves
    // the test early.
    ~PadIdiom() { ui::Device::currentDevice().setUserInterfaceIdiom(std::nullopt); }
};

TEST_F(SideSwipeTest, OnATabletTrashingTheShownMessageMovesTheDetailPaneOnFirst) {
    const PadIdiom pad;
    const auto [shown, next] = openTheShownRowOnATablet();

    tap(swipe_->sideSwipeToolbarUtility().trashButton());
    // Checked right after the tap with no waiting: the selection has already gone from row 1's
    // message to that of row 2, while the row's removal is waited for below.
    EXPECT_EQ(list_->selectedMessage(), next) << "before the row goes";
    ASSERT_TRUE(until([&] { return rows() == 2; }));
}

TEST_F(SideSwipeTest, OnATabletATrashTheStoreRefusesPutsTheDetailPaneBackOnItsMessage) {
    const PadIdiom pad;
    const auto [shown, next] = openTheShownRowOnATablet();
    {
        test::DiskFaultScope full;
        test::DiskFaults::fillStore();
        tap(swipe_->sideSwipeToolbarUtility().trashButton());
        // The selection moves on before the store has answered, so a refusal has something to put
        // back.
        EXPECT_EQ(list_->selectedMessage(), next);
        ASSERT_TRUE(until([&] { return ui::AlertView::visibleAlert() != nullptr; }));
    }
    // The queued work is run before the selection is read, so the return to the first message has
    // been carried out.
    driver_->drain();
    EXPECT_EQ(list_->selectedMessage(), shown);
    // The table's own selected row is checked besides the list's message: both must be back on row
    // 1.
    const auto path = table().indexPathForSelectedRow();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->row, 1);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(listSide_.removed, nullptr);
}

}  // namespace
}  // namespace pellam
