// The panel under a swiped card on a tablet, on a real table of card rows
// over the engine's store and the loopback service: how the buttons pop out
// as the card's edge passes them, opening and closing, a tap that opens a
// card, the sender's other messages added and taken back, a triage on the
// card handed to the card screen (and one the store refused), the swipe zone
// per orientation and the panel's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CardSelectionsView/ZPCardSwipeController.h"
#include "Common/TextUtilities.h"
#include "DataModel/ZPRecipient.h"
#include "Toolbars/ToolbarsTestSupport.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

constexpr double kTableWidth = 728;  // a portrait tablet's card table

// The message list as the card panel sees it, with its checked rows.
class SelectionListScreen : public FakeTriageListScreen {
  public:
    // Only the number of messages is kept, so a test can tell that three were handed over ("add
    // 3") but not which three. The removal below is written down in the same form.
    void addMessagesToSelectedListOfEditMessages(const std::vector<std::shared_ptr<ZPMessage>>& m) override {
        calls.push_back("add " + std::to_string(m.size()));
    }
    void removeMessagesFromSelectedListOfEditMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& m) override {
        calls.push_back("remove " + std::to_string(m.size()));
    }
    // The two spellings let a test tell an animated restore from an immediate one. The trash case
    // expects plain "restore".
    void restoreFromSwipedStateAnimated(bool animated) override {
        calls.push_back(animated ? "restore animated" : "restore");
    }
    // Answers from a plain flag, so a case can pretend to be in the Starred folder without seeding
    // one.
    bool currentFolderIsStarredFolder() const override { return starred; }

    // Calls are kept in arrival order and pile up over a test. A test that opens several cards
    // clears them before the step it wants to check.
    std::vector<std::string> calls;
    bool starred = false;
};

// The card screen: binds added messages onto the card as the real one does,
// and writes down what it hears.
class CardScreen : public CardSwipeDelegate {
  public:
    // All callbacks write into the one list, so comparing `heard` as a whole checks their order as
    // well as their presence.
    void swipeViewDidDisappear() override { heard.push_back("disappear"); }
    void swipeDidAppearForCell(ZPCardSelectionCell&) override { heard.push_back("appear"); }
    void didClickAddMoreButtonWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages) override {
        heard.push_back("add more " + std::to_string(messages.size()));
        // The messages are bound during the callback, so the card's count has already grown when
        // the controller carries on. `card` must be set before the add button is tapped, as it is
        // dereferenced here without a check.
        for (const auto& m : messages) card->bindWithMessage(m);
    }
    void didClickUndoButtonWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages) override {
        heard.push_back("undo " + std::to_string(messages.size()));
        // Takes off the messages it is given and no others, so a card that went from 3 to 6 is
        // back at 3 with its own messages.
        for (const auto& m : messages) card->removeMessage(m);
    }
    void cardSwipeDidFinishTriageOperation(ZPTriageOperation operation,
                                           const std::shared_ptr<ZPCardSelectionCell>& c,
                                           const ui::ViewPtr& confirmation) override {
        heard.push_back("finish " + std::to_string(static_cast<int>(operation)));
        cell = c;
        confirmationView = confirmation;
        // The position is copied at the moment of the call. Reading the frame later could not tell
        // a card that was closed before the hand-over from one that slid shut afterwards.
        cellXAtHandOver = c ? c->frame().origin.x : NAN;
    }
    void setIsConfirmationPending(bool pending) override {
        heard.push_back(pending ? "pending" : "not pending");
    }

    bool finished() const {
        // `rfind` with position 0 is a prefix test, so "finish 8" matches whatever the operation's
        // number is, while "pending" and "disappear" do not.
        for (const auto& h : heard)
            if (h.rfind("finish", 0) == 0) return true;
        return false;
    }

    // Shared with the table's rows and the controller, so a message bound here is seen by them
    // too. `openByTap` sets it, and tests that skip that helper set it themselves.
    ZPCardSelectionItemPtr card;
    std::vector<std::string> heard;
    std::shared_ptr<ZPCardSelectionCell> cell;
    ui::ViewPtr confirmationView;
    // NAN compares unequal to every number, so a hand-over that never came, or came without a
    // cell, cannot pass for a card at 0.
    double cellXAtHandOver = NAN;
};

// Stands in for the real controller in order to catch its log events. The inherited constructors
// keep it built from the card screen alone.
class LoggingCardSwipe : public ZPCardSwipeController {
  public:
    using ZPCardSwipeController::ZPCardSwipeController;
    std::vector<std::string> logged;

  protected:
    void logMessageListAction(const std::string& event) override { logged.push_back(event); }
    // Joined with a slash, so an event that carries an action can never equal the plain event
    // names the tests expect.
    void logMessageListEventWithAction(const std::string& event, const std::string& action) override {
        logged.push_back(event + "/" + action);
    }
};

struct Cards : ui::TableViewDataSource {
    // The position in this vector is the row number. Changing it has no effect on the table until
    // `reloadData`, which `addCard` calls.
    std::vector<ZPCardSelectionItemPtr> cards;
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(cards.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override {
        auto cell = std::dynamic_pointer_cast<ZPCardSelectionCell>(
            table.dequeueReusableCellWithIdentifier(ZPCardSelectionCell::kReuseIdentifier));
        // The table may have no cell to reuse, so one is made then. Fresh or reused, the cell is
        // bound to the row's card just below, so it does not go on showing an earlier card.
        if (!cell) cell = std::make_shared<ZPCardSelectionCell>();
        cell->bindWithCardSelectionItem(cards[static_cast<std::size_t>(path.row)]);
        return cell;
    }
};

class CardSwipeTest : public ToolbarsTest {
  protected:
    void SetUp() override {
        ToolbarsTest::SetUp();
        // The idiom belongs to the one current device, not to the test, so the old value is kept
        // here and put back in `TearDown`.
        savedIdiom_ = ui::Device::currentDevice().userInterfaceIdiom();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        // The triage cases press trash and wait for the finish without answering any question, so
        // both confirmations are turned off and saved before a controller exists.
        account_->setConfirmDelete(false);
        account_->setConfirmMarkAsSpam(false);
        ASSERT_TRUE(mainContext()->save().ok());
        // Only `logEvent` gets a body, and it does nothing. The other hooks stay empty, and
        // `TearDown` puts a wholly empty shell back.
        ZPToolbarActions::setShell({.makeComposeScreen = {},
                                    .present = {},
                                    .checkReachability = {},
                                    .logEvent = [](const std::string&, std::optional<std::uint32_t>) {},
                                    .logMessageListPageView = {}});
        selection_ = std::make_shared<SelectionListScreen>();
        // The list screen is reached through a shared slot rather than passed to the controller,
        // so it is set before the controller is built and emptied again in `TearDown`.
        ZPTriageListScreen::setShared(selection_);
        table_->setFrame({0, 0, kTableWidth, 600});
        table_->setRowHeight(ZPCardSelectionCell::kRowHeight);
        // The table gets a bare pointer to a member of the fixture. `TearDown` takes it away again
        // before the members are destroyed.
        table_->setDataSource(&cards_);
        root_->addSubview(table_);
        // Built last, when the idiom, the shell, the list screen and the table are all in place.
        controller_ = std::make_unique<LoggingCardSwipe>(screen_);
    }

    void TearDown() override {
        while (auto alert = ui::AlertView::visibleAlert()) alert->dismissWithClickedButtonIndex(0, false);
        // Work still waiting on the ui is run off while the controller is alive. Only then is the
        // controller destroyed, and after it the data source and the shared screens are let go.
        settleUi();
        controller_.reset();
        table_->setDataSource(nullptr);
        ZPTriageListScreen::setShared({});
        ZPToolbarActions::setShell({});
        ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_);
        ToolbarsTest::TearDown();
        // The swipe zone is static, so it outlives the controller and the test. It is computed
        // once more after the base teardown, so that a landscape case does not hand its zone to
        // the next test.
        ZPCardSwipeController::computeButtonIndexsForPopOutAnimation();
    }

    // `n` messages of the folder from one sender, received at `received`
    // onwards, and the card of them.
    ZPMessageList fromSender(const std::string& fid, std::size_t n, const std::string& email,
                             SeedOptions options = {}, double received = 100) {
        // Each message gets a time one later than the one before: three messages from 200 on are
        // received at 200, 201 and 202. Separate calls use separate ranges to keep their groups
        // apart.
        auto messages = seed(fid, n, options);
        for (auto& m : messages) {
            m->setSender(ZPRecipient::zp_createRecipientWithEmail(email, std::nullopt, mainContext()));
            m->setReceived(received++);
        }
        // An `EXPECT` and not an `ASSERT`, because a fatal assertion can only be used in a
        // function that returns void.
        EXPECT_TRUE(mainContext()->save().ok());
        return messages;
    }
    // `messages` must not be empty, since the card's key is made from the first one. The others
    // are bound under that key whatever their folder or sender.
    ZPCardSelectionItemPtr addCard(const ZPMessageList& messages) {
        auto card =
            std::make_shared<ZPCardSelectionItem>(ZPCardSelectionItem::cardKeyForMessage(*messages[0]));
        for (const auto& m : messages) card->bindWithMessage(m);
        cards_.cards.push_back(card);
        // Reload and layout are both done here so that the new row has its cell by the time
        // `cellAt` asks for it.
        table_->reloadData();
        table_->layoutIfNeeded();
        return card;
    }
    ZPCardSelectionCell& cellAt(int row) {
        // The cast is to a reference, so a cell of another type throws instead of giving null. The
        // row must be one that the table has a cell for.
        return dynamic_cast<ZPCardSelectionCell&>(*table_->cellForRowAtIndexPath({0, row}));
    }
    // Opens the card of a row as a tap does and lets the slide end.
    void openByTap(int row) {
        // The screen must know the card before the panel opens, since tapping add or undo binds
        // and removes messages through this pointer.
        screen_.card = cards_.cards[static_cast<std::size_t>(row)];
        controller_->showSwipeCellForCellAtIndexPath({0, row}, *table_, screen_.card);
        // The slide runs on the virtual clock, so without this step the state would not yet be
        // Open at the check below.
        driver_->advance(0.2);
        ASSERT_EQ(controller_->swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    }
    // Runs the engine and the ui, the virtual clock moving on, until `done`.
    bool waitFor(const std::function<bool()>& done) {
        // Each poll moves the clock on by 0.05 before asking, so animations and timers make
        // progress together with the engine's work. A condition that waits on an animation would
        // otherwise never come true.
        return until([&] {
            driver_->advance(0.05);
            return done();
        });
    }
    // Compares with the table itself: the panel lies in the table next to the cells, not inside
    // the swiped cell.
    bool panelShows() { return controller_->cardSwipeView()->superview() == table_.get(); }
    void tap(ui::Button& button) {
        // The event is sent straight to the button with no touch on the screen, so nothing else
        // here would stop a tap on a hidden or disabled one.
        ASSERT_FALSE(button.isHidden());
        ASSERT_TRUE(button.isEnabled());
        button.sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    }
    // The label texts of the confirmation view, in order.
    std::vector<std::string> confirmationTexts(const ui::ViewPtr& view) {
        // Subviews that are not labels give null from the pointer cast and are skipped. The triage
        // cases expect the count first and the operation's text second.
        std::vector<std::string> texts;
        for (const auto& sub : view->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(sub.get())) texts.push_back(label->text());
        return texts;
    }

    std::optional<ui::UserInterfaceIdiom> savedIdiom_;
    std::shared_ptr<SelectionListScreen> selection_;
    // Declared before `controller_`, which is built from it. Members are destroyed in reverse
    // order, so the screen outlives the controller.
    CardScreen screen_;
    Cards cards_;
    std::shared_ptr<ui::View> root_ = std::make_shared<ui::View>(ui::Rect{0, 0, kTableWidth, 700});
    std::shared_ptr<ui::TableView> table_ = std::make_shared<ui::TableView>();
    std::unique_ptr<LoggingCardSwipe> controller_;
};

// ---- popping out ---------------------------------------------------------------------------

// A button's state: its scale and tag, "*" while it grows back to full size.
std::string stateOf(ui::Button& button) {
    char text[32];
    // `transform().a` is the horizontal scale. A half-grown button reads "0.500/0", and one that
    // is being completed reads "1.000/1*". The tag tells that from a button at rest, which is at
    // full scale too but has tag 0.
    std::snprintf(text, sizeof text, "%.3f/%d%s", button.transform().a, button.tag(),
                  button.layer().animationForKey("popOut") ? "*" : "");
    return text;
}

TEST_F(CardSwipeTest, ButtonsPopOutAsTheCardsEdgePassesTheirSlices) {
    addCard(fromSender("Inbox", 2, "ann@pellam.test"));
    // Measured once and used in all cases, though each builds its own controller. The positions
    // below therefore rely on the label being equally wide in both orientations.
    const double countWidth = controller_->messageCountLabel()->frame().size.width;
    struct Move {
        double p;  // the position of the edge that sweeps the zone, in steps past its start
        double velocity;
    };
    struct Case {
        const char* name;
        bool landscape;
        bool right;
        std::vector<Move> moves;
        // Star, read, spam, move, trash after the last move.
        std::vector<std::string> buttons;
    };
    // `rest` is a button the edge has not touched. `done` is one that a fast swipe finished early:
    // marked at once, with its animation still running.
    const std::string rest = "1.000/0", done = "1.000/1*";
    // The whole part of `p` picks the slice and the rest gives the scale. Going right, 2.5 is the
    // third slice at 0.5. Going left the scale is one minus the rest, so 3.25 gives the fourth
    // button 0.75. Fast swipes also complete the neighbour already passed, if there is one, and
    // the button at the far end.
    const Case cases[] = {
        {"slow right in the third slice", false, true, {{2.5, 100}}, {rest, rest, "0.500/0", rest, rest}},
        {"earlier slots keep their scale",
         false,
         true,
         {{1.25, 100}, {2.75, 100}},
         {rest, "0.250/0", "0.750/0", rest, rest}},
        {"right almost through the last slice",
         false,
         true,
         {{4.995, 100}},
         {rest, rest, rest, rest, "0.995/1"}},
        {"fast right completes the slot before and trash",
         false,
         true,
         {{2.5, 700}},
         {rest, done, "0.500/0", rest, done}},
        {"fast right in the first slice", false, true, {{0.8, 700}}, {"0.800/0", rest, rest, rest, done}},
        {"600 is not fast", false, true, {{2.5, 600}}, {rest, rest, "0.500/0", rest, rest}},
        {"slow left in the fourth slice", false, false, {{3.25, -100}}, {rest, rest, rest, "0.750/0", rest}},
        {"fast left completes the slot after and star",
         false,
         false,
         {{1.5, -700}},
         {done, "0.500/0", done, rest, rest}},
        {"fast left in the last slice", false, false, {{4.5, -700}}, {done, rest, rest, rest, "0.500/0"}},
        {"landscape right in the second slice",
         true,
         true,
         {{1.5, 100}},
         {rest, "0.500/0", rest, rest, rest}},
        {"landscape left in the first slice",
         true,
         false,
         {{0.75, -100}},
         {"0.250/0", rest, rest, rest, rest}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Application::sharedApplication().setStatusBarOrientation(
            c.landscape ? ui::InterfaceOrientation::LandscapeLeft : ui::InterfaceOrientation::Portrait);
        // A new controller per case starts with all buttons at rest. It is built after the
        // orientation is set and before the zone is read, so that the zone fits the case.
        controller_ = std::make_unique<LoggingCardSwipe>(screen_);
        controller_->setCardSwiped(cards_.cards[0]);
        const auto zone = ZPCardSwipeController::zone();
        auto& cell = cellAt(0);
        for (const Move& move : c.moves) {
            // In portrait the zone starts at 122.96 with steps of 60.208, so 2.5 steps put the
            // edge at 122.96 + 150.52 = 273.48.
            const double p = zone.start + move.p * zone.step();
            // Right: the edge is the card's left edge plus the count label
            // less 20; left: the card's right edge.
            const double x = c.right ? p - countWidth + 20 : p - cell.frame().size.width;
            // The card's x is worked back from the wanted edge. Going left to 3.25 steps, the edge
            // is at 318.636, and a card 728 wide then stands at -409.364. The sign of the velocity
            // gives the direction.
            controller_->addSwipeViewTo(cell, {0, 0}, *table_, {x, 0}, {move.velocity, 0});
        }
        std::vector<std::string> states;
        for (ui::Button* b :
             {&controller_->markAsStarButton(), &controller_->markAsReadButton(), &controller_->spamButton(),
              &controller_->moveToFolderButton(), &controller_->trashButton()})
            states.push_back(stateOf(*b));
        EXPECT_EQ(states, c.buttons);
        // Closed without animation, so the cell is back at 0 before the next case, which uses the
        // same row.
        controller_->removeSideSwipeViewAnimated(false);
        EXPECT_EQ(cell.frame().origin.x, 0);
    }
}

TEST_F(CardSwipeTest, ARightSwipeDoesNothingUntilTheCardIsPastTheZonesStart) {
    addCard(fromSender("Inbox", 1, "ann@pellam.test"));
    controller_->setCardSwiped(cards_.cards[0]);
    const double start = ZPCardSwipeController::zone().start;
    // At exactly the start the edge would already be in the first slice.
    controller_->addSwipeViewTo(cellAt(0), {0, 0}, *table_, {start, 0}, {700, 0});
    EXPECT_EQ(stateOf(controller_->markAsStarButton()), "1.000/0");
    EXPECT_EQ(stateOf(controller_->trashButton()), "1.000/0");
    // One point further and slow, and the star button has started to grow. Its exact scale depends
    // on the count label's width, so the test only asks that it is no longer at rest.
    controller_->addSwipeViewTo(cellAt(0), {0, 0}, *table_, {start + 1, 0}, {100, 0});
    EXPECT_NE(stateOf(controller_->markAsStarButton()), "1.000/0");
}

// ---- opening and closing ----------------------------------------------------------------------

TEST_F(CardSwipeTest, ADraggedCardOpensItsPanelAndEveryCloseResetsTheButtons) {
    addCard(fromSender("Inbox", 2, "ann@pellam.test"));
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->addTarget(nullptr, [&](ui::GestureRecognizer& g) {
        auto cell = std::dynamic_pointer_cast<ZPCardSelectionCell>(cellAt(0).shared_from_this());
        // The pan calls this many times. The card is set only while no drag is being tracked,
        // which means before the first `swipe`, and the later events of the same pan leave it
        // alone.
        if (controller_->swipeManager().sideSwipeState() != ZPSideSwipeState::Tracking)
            controller_->setCardSwiped(cards_.cards[0]);
        controller_->swipe(g, cell, {0, 0}, *table_, pan->translationInView(table_.get()),
                           pan->velocityInView(table_.get()));
    });
    table_->addGestureRecognizer(pan);
    // The finger goes 300 points to the left, less than half of the table's width. The card still
    // ends a full 728 points out, because the opening slide takes it the rest of the way.
    driver_->pan(*table_, {600, 30}, {300, 30}, 0.5);
    driver_->advance(0.2);
    auto& cell = cellAt(0);
    ASSERT_EQ(controller_->swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_EQ(cell.frame().origin.x, -kTableWidth);
    EXPECT_TRUE(panelShows());
    EXPECT_EQ(controller_->cardSwipeView()->frame(), (ui::Rect{0, 0, kTableWidth, cell.frame().size.height}));
    EXPECT_EQ(controller_->messageCountLabel()->superview(), table_.get());
    EXPECT_EQ(controller_->messageCountLabel()->text(), "2");
    EXPECT_EQ(controller_->logged, (std::vector<std::string>{"advancedTriageCardSwiped"}));
    EXPECT_EQ(screen_.heard, (std::vector<std::string>{"appear"}));
    // All eight buttons are checked, including those hidden because their counterpart shows.
    // Opening completes each one, also those whose slice the finger never reached.
    for (ui::Button* b :
         {&controller_->markAsStarButton(), &controller_->markAsUnstarButton(),
          &controller_->markAsReadButton(), &controller_->markAsUnreadButton(), &controller_->spamButton(),
          &controller_->unspamButton(), &controller_->moveToFolderButton(), &controller_->trashButton()}) {
        EXPECT_EQ(b->tag(), 1);
        EXPECT_TRUE(b->transform().isIdentity());
    }

    // The test puts a mask on the cell itself, so that the check after the close shows the mask
    // being removed and not merely never set.
    cell.layer().setMask(std::make_shared<ui::Layer>());
    controller_->removeSideSwipeViewAnimated(true);
    driver_->advance(0.3);
    EXPECT_EQ(controller_->swipeManager().sideSwipeState(), ZPSideSwipeState::Idle);
    EXPECT_EQ(cell.frame().origin.x, 0);
    EXPECT_FALSE(panelShows());
    EXPECT_FALSE(controller_->messageCountLabel()->superview());
    EXPECT_FALSE(cell.layer().mask());
    EXPECT_FALSE(controller_->swipedCard());
    EXPECT_FALSE(controller_->cardSwipeCell());
    EXPECT_EQ(controller_->logged,
              (std::vector<std::string>{"advancedTriageCardSwiped", "advancedTriageCardSwipeRemoved"}));
    EXPECT_EQ(screen_.heard, (std::vector<std::string>{"appear", "disappear"}));
    for (ui::Button* b :
         {&controller_->markAsStarButton(), &controller_->markAsReadButton(), &controller_->spamButton(),
          &controller_->moveToFolderButton(), &controller_->trashButton()})
        EXPECT_EQ(b->tag(), 0);

    // A close the swipe manager makes itself resets them too.
    openByTap(0);
    // This goes round the controller's own close method, so the reset has to hang on the swipe
    // manager's closing and not on that method alone.
    controller_->swipeManager().removeSwipeViewAnimated(false);
    EXPECT_EQ(controller_->trashButton().tag(), 0);
    EXPECT_EQ(controller_->markAsStarButton().tag(), 0);
}

TEST_F(CardSwipeTest, ATapOpensTheCardAndClosesTheOneOpenBefore) {
    addCard(fromSender("Inbox", 2, "ann@pellam.test"));
    // Read and starred, unlike the first card, so the buttons must switch to their opposites when
    // the panel moves to this row.
    addCard(fromSender("Inbox", 3, "bob@pellam.test", {.read = true, .flagged = true}));
    openByTap(0);
    // Cleared after the first opening, so what follows holds only the change of cards: the old one
    // must be reported gone before the new one appears.
    screen_.heard.clear();
    controller_->logged.clear();
    openByTap(1);
    EXPECT_EQ(cellAt(0).frame().origin.x, 0);
    EXPECT_EQ(cellAt(1).frame().origin.x, -kTableWidth);
    EXPECT_EQ(screen_.heard, (std::vector<std::string>{"disappear", "appear"}));
    EXPECT_EQ(controller_->logged,
              (std::vector<std::string>{"advancedTriageCardSwipeRemoved", "advancedTriageCardSwiped"}));
    EXPECT_EQ(controller_->swipedCard(), cards_.cards[1]);
    // Compared by address: the controller must hold the very cell the table shows in row 1, not
    // another one bound to the same card.
    EXPECT_EQ(controller_->cardSwipeCell().get(), &cellAt(1));
    EXPECT_EQ(controller_->cardSwipeView()->frame().origin.y, cellAt(1).frame().origin.y);
    EXPECT_EQ(controller_->messageCountLabel()->frame().origin, (ui::Point{0, cellAt(1).frame().origin.y}));
    EXPECT_EQ(controller_->messageCountLabel()->text(), "3");
    // Read and starred: the buttons take them off.
    EXPECT_TRUE(controller_->markAsStarButton().isHidden());
    EXPECT_FALSE(controller_->markAsUnstarButton().isHidden());
    EXPECT_TRUE(controller_->markAsReadButton().isHidden());
    EXPECT_FALSE(controller_->markAsUnreadButton().isHidden());
    EXPECT_FALSE(controller_->spamButton().isHidden());
    EXPECT_TRUE(controller_->unspamButton().isHidden());
}

// ---- the sender's other messages -----------------------------------------------------------------

TEST_F(CardSwipeTest, TheSendersOtherMessagesAreAddedAndTakenBack) {
    // On the card: two of Ann's Inbox messages and a newer one of hers that
    // is not in the Inbox. Ann has three more in the Inbox; Bob one.
    auto own = fromSender("Inbox", 2, "ann@pellam.test");
    auto elsewhere = fromSender("Sent", 1, "ann@pellam.test", {}, 500);
    fromSender("Inbox", 3, "ann@pellam.test", {}, 200);
    fromSender("Inbox", 1, "bob@pellam.test", {}, 300);
    own.push_back(elsewhere[0]);
    auto card = addCard(own);
    // The card's last message is the first one bound, received at 100, although the one from Sent
    // was received at 500.
    ASSERT_EQ(card->lastMessage(), own[0]);
    screen_.card = card;
    {
        // The capture lives only in this block, so the counts cover `setCardSwiped` alone. One
        // line is expected, naming the Sent message. The two Inbox messages are matched without
        // one.
        LogCapture log;
        controller_->setCardSwiped(card);
        EXPECT_EQ(log.countContaining("not matched with the cards"), 1u);
        EXPECT_EQ(log.countContaining(elsewhere[0]->mid().value()), 1u);
    }
    // The Inbox holds five messages of Ann's and one of Bob's. Two of the five are already on the
    // card, which leaves three to offer.
    ASSERT_EQ(controller_->moreMessagesFromSameSender().size(), 3u);
    for (const auto& m : controller_->moreMessagesFromSameSender()) EXPECT_FALSE(card->containsMessage(*m));
    EXPECT_FALSE(controller_->moreMessageLabel().isHidden());
    EXPECT_FALSE(controller_->addMoreButton().isHidden());
    EXPECT_TRUE(controller_->undoAddMoreButton().isHidden());
    EXPECT_TRUE(controller_->undoLabel().isHidden());
    EXPECT_EQ(controller_->moreMessageLabel().text(),
              stringWithCountFormat(localized("kAddMoreTextForMultipleSelection"), 3));
    EXPECT_EQ(controller_->undoLabel().text(), localized("kStringUndo"));
    openByTap(0);

    tap(controller_->addMoreButton());
    EXPECT_EQ(selection_->calls, (std::vector<std::string>{"add 3"}));
    EXPECT_EQ(screen_.heard.back(), "add more 3");
    // The card had 3 messages and got 3 more. The panel's label and the cell's own count label
    // must both follow.
    EXPECT_EQ(controller_->messageCountLabel()->text(), "6");
    EXPECT_EQ(cellAt(0).countLabel().text(), "6");
    EXPECT_TRUE(controller_->addMoreButton().isHidden());
    EXPECT_TRUE(controller_->moreMessageLabel().isHidden());
    EXPECT_FALSE(controller_->undoAddMoreButton().isHidden());
    EXPECT_FALSE(controller_->undoLabel().isHidden());

    tap(controller_->undoAddMoreButton());
    EXPECT_EQ(selection_->calls, (std::vector<std::string>{"add 3", "remove 3"}));
    EXPECT_EQ(screen_.heard.back(), "undo 3");
    EXPECT_EQ(card->count(), 3u);
    EXPECT_EQ(controller_->messageCountLabel()->text(), "3");
    EXPECT_EQ(cellAt(0).countLabel().text(), "3");
    EXPECT_FALSE(controller_->addMoreButton().isHidden());
    EXPECT_FALSE(controller_->moreMessageLabel().isHidden());
    EXPECT_TRUE(controller_->undoAddMoreButton().isHidden());
    EXPECT_TRUE(controller_->undoLabel().isHidden());
    // Undo is only there after an add.
    controller_->undoSelectMoreMessages();
    EXPECT_EQ(selection_->calls.size(), 2u);
}

TEST_F(CardSwipeTest, NoOfferWhenTheCardHoldsAllTheSendersMessagesOrTheSenderHasNoAddress) {
    auto bob = addCard(fromSender("Inbox", 2, "bob@pellam.test"));
    fromSender("Inbox", 2, "ann@pellam.test");
    // Two addressless senders: neither's message is the other's to offer.
    auto nobody = fromSender("Inbox", 2, "");
    auto first = std::make_shared<ZPCardSelectionItem>(ZPCardSelectionItem::cardKeyForMessage(*nobody[0]));
    // Only the first of the two messages is on the card. The second has the same empty address and
    // would be offered if empty addresses counted as equal.
    first->bindWithMessage(nobody[0]);
    for (const auto& card : {bob, first}) {
        screen_.card = card;
        controller_->setCardSwiped(card);
        EXPECT_TRUE(controller_->moreMessagesFromSameSender().empty());
        EXPECT_TRUE(controller_->moreMessageLabel().isHidden());
        EXPECT_TRUE(controller_->addMoreButton().isHidden());
        // With nothing to offer, even a direct call must not reach the list screen, whatever the
        // state of the button.
        controller_->selectMoreMessages();
        EXPECT_TRUE(selection_->calls.empty());
    }
}

// ---- triage on the card ---------------------------------------------------------------------------

TEST_F(CardSwipeTest, ATriageConfirmsClosesThePanelAtOnceAndHandsTheConfirmationOver) {
    struct Case {
        const char* name;
        bool flagged;
        bool starredList;
        // A pointer to the click handler, so one loop can run different buttons. It calls the
        // handler itself and not the button's event.
        void (ZPCardSwipeController::*button)();
        ZPTriageOperation operation;
        std::vector<std::string> listCalls;
        const char* confirmation;
    };
    const Case cases[] = {
        {"trash",
         false,
         false,
         &ZPCardSwipeController::trashButtonClicked,
         ZPTriageOperation::Delete,
         {"restore"},
         "kTriageConfirmationStringDeletePlural"},
        // Unstarring takes no card away, not even from the Starred folder.
        {"unstar in Starred",
         true,
         true,
         &ZPCardSwipeController::markAsUnstarButtonClicked,
         ZPTriageOperation::Unstar,
         {},
         "kTriageConfirmationStringUnstarPlural"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier case's card goes away first, so the new one is row 0 again, where
        // `openByTap(0)` expects it.
        cards_.cards.clear();
        auto messages = fromSender("Inbox", 2, "ann@pellam.test", {.flagged = c.flagged});
        addCard(messages);
        selection_->calls.clear();
        selection_->starred = c.starredList;
        openByTap(0);
        screen_.heard.clear();
        screen_.cell.reset();
        controller_->logged.clear();
        // Kept now, because closing the panel clears `cardSwipeCell()` and the hand-over has to be
        // compared with the cell that was swiped.
        auto swiped = controller_->cardSwipeCell();
        ((*controller_).*c.button)();
        ASSERT_TRUE(waitFor([&] { return screen_.finished(); }));
        // The order matters: the confirmation is announced, the panel closes, and only then does
        // the screen get the cell and the confirmation view.
        EXPECT_EQ(screen_.heard, (std::vector<std::string>{"pending", "disappear",
                                                           "finish " + std::to_string(int(c.operation))}));
        EXPECT_EQ(selection_->calls, c.listCalls);
        EXPECT_EQ(screen_.cell, swiped);
        EXPECT_EQ(screen_.cellXAtHandOver, 0) << "closed at once";
        EXPECT_EQ(screen_.confirmationView, controller_->confirmationView());
        EXPECT_EQ(screen_.confirmationView->alpha(), 1);
        EXPECT_EQ(screen_.confirmationView->backgroundColor(),
                  ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(c.operation));
        EXPECT_EQ(confirmationTexts(screen_.confirmationView),
                  (std::vector<std::string>{"2", localized(c.confirmation)}));
        EXPECT_FALSE(controller_->isConfirmationViewPending());
        EXPECT_FALSE(panelShows());
        // The label must be visible again after the triage, ready for the next card that is
        // opened.
        EXPECT_FALSE(controller_->messageCountLabel()->isHidden());
        EXPECT_EQ(controller_->swipeManager().sideSwipeState(), ZPSideSwipeState::Idle);
        if (c.operation == ZPTriageOperation::Unstar) {
            // The panel is closed by now, but its star buttons must still have changed over, since
            // the card is no longer starred.
            EXPECT_TRUE(controller_->markAsUnstarButton().isHidden());
            EXPECT_FALSE(controller_->markAsStarButton().isHidden());
            EXPECT_FALSE(stored(messages[0]).flagged);
        } else {
            EXPECT_EQ(stored(messages[0]).fid, "Trash");
        }
        EXPECT_FALSE(controller_->buttonForOperation(c.operation)->layer().hasAnimations());
        settleUi();
    }
}

TEST_F(CardSwipeTest, ARefusedSaveShowsNoConfirmationAndLeavesThePanelAsItWas) {
    struct Case {
        const char* name;
        void (ZPCardSwipeController::*button)();
        ZPTriageOperation operation;
    };
    const Case cases[] = {
        {"star", &ZPCardSwipeController::markAsStarButtonClicked, ZPTriageOperation::Star},
        {"read", &ZPCardSwipeController::markAsReadButtonClicked, ZPTriageOperation::Read},
        {"trash", &ZPCardSwipeController::trashButtonClicked, ZPTriageOperation::Delete},
    };
    auto messages = fromSender("Inbox", 2, "ann@pellam.test");
    addCard(messages);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openByTap(0);
        screen_.heard.clear();
        // Waits for any second event instead of a finish, which must not come here. A wrong
        // outcome then fails at the comparison below and shows what was heard.
        auto triaged = [&] { return screen_.heard.size() >= 2; };
        {
            // The store is full only inside this block. Settling before the block ends makes work
            // still under way meet the same full store, and the next case starts with one that can
            // save again.
            DiskFaultScope scope;
            DiskFaults::fillStore();
            ((*controller_).*c.button)();
            ASSERT_TRUE(waitFor(triaged));
            settleUi();
        }
        // Gives a late animation or a delayed close time to show itself before the test states
        // that the panel has not changed.
        driver_->advance(1);
        EXPECT_EQ(screen_.heard, (std::vector<std::string>{"pending", "not pending"}));
        EXPECT_FALSE(controller_->isConfirmationViewPending());
        EXPECT_FALSE(controller_->confirmationView()->superview());
        EXPECT_TRUE(panelShows());
        EXPECT_EQ(controller_->swipedCard(), cards_.cards[0]);
        EXPECT_EQ(controller_->swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
        EXPECT_FALSE(controller_->markAsStarButton().isHidden());
        EXPECT_TRUE(controller_->markAsUnstarButton().isHidden());
        EXPECT_FALSE(controller_->markAsReadButton().isHidden());
        EXPECT_TRUE(controller_->markAsUnreadButton().isHidden());
        EXPECT_FALSE(controller_->buttonForOperation(c.operation)->layer().hasAnimations());
        EXPECT_TRUE(controller_->buttonForOperation(c.operation)->transform().isIdentity());
        ASSERT_TRUE(ui::AlertView::visibleAlert());
        // The alert is global, so it is dismissed here. Left up, it would meet the next case,
        // whose check for an alert would pass on the old one.
        ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
        settleUi();
        // Read back from the store, not from the objects in memory, so a change that was made but
        // never saved would not mislead the check.
        const auto now = stored(messages[0]);
        EXPECT_EQ(now.fid, "Inbox");
        EXPECT_FALSE(now.flagged);
        EXPECT_FALSE(now.read);
        // The refused triage leaves the card open, so it is closed here and the next case opens
        // the same row afresh.
        controller_->removeSideSwipeViewAnimated(false);
    }
}

TEST_F(CardSwipeTest, EmptyFolderHasNoButtonYetItsStepsRun) {
    // Codes 0 to 7 each have a button. 8 is emptying the folder, which has none, and 9 and -1 lie
    // outside the range and must give null as well.
    for (int code = 0; code < 8; ++code)
        EXPECT_TRUE(controller_->buttonForOperation(ZPTriageOperation(code)));
    EXPECT_EQ(controller_->buttonForOperation(ZPTriageOperation::Delete).get(), &controller_->trashButton());
    EXPECT_EQ(controller_->buttonForOperation(ZPTriageOperation::Unstar).get(),
              &controller_->markAsUnstarButton());
    for (int code : {8, 9, -1}) EXPECT_FALSE(controller_->buttonForOperation(ZPTriageOperation(code)));

    addCard(fromSender("Inbox", 2, "ann@pellam.test"));
    openByTap(0);
    screen_.heard.clear();
    // The two steps are called by hand, as there is no button to press. The message list is empty,
    // so the "2" in the confirmation comes from the swiped card, and the operation's text is
    // empty.
    controller_->willFinishTriagingOperation(ZPTriageOperation::EmptyFolder, {});
    EXPECT_TRUE(controller_->isConfirmationViewPending());
    EXPECT_EQ(confirmationTexts(controller_->confirmationView()), (std::vector<std::string>{"2", ""}));
    controller_->didFinishTriagingOperation(ZPTriageOperation::EmptyFolder, {}, true);
    driver_->advance(0.2);
    EXPECT_EQ(screen_.heard, (std::vector<std::string>{"pending", "disappear", "finish 8"}));
    EXPECT_EQ(
        screen_.confirmationView->backgroundColor(),
        ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(ZPTriageOperation::EmptyFolder));
    EXPECT_FALSE(panelShows());
}

// ---- the zone and the layout ------------------------------------------------------------------------

TEST_F(CardSwipeTest, TheZoneFollowsTheStatusBarAfterARotationForEveryPanel) {
    auto zoneIs = [](double start, double width) {
        const auto z = ZPCardSwipeController::zone();
        EXPECT_DOUBLE_EQ(z.start, start);
        EXPECT_DOUBLE_EQ(z.width, width);
        EXPECT_DOUBLE_EQ(z.step(), width / 5);
    };
    // In portrait the zone runs from 122.96 to 424, in five steps of 60.208. In landscape it runs
    // from 347.6 to 632, in steps of 56.88.
    zoneIs(122.96, 301.04);
    // A second panel is alive during the rotation. The recomputation is a static call that names
    // no panel, so one call serves both.
    LoggingCardSwipe other(screen_);
    driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()));
    ZPCardSwipeController::computeButtonIndexsForPopOutAnimation();
    zoneIs(347.6, 284.4);
    EXPECT_DOUBLE_EQ(ZPCardSwipeController::zone().step(), 56.88);
    driver_->rotate(ui::DeviceOrientation::PortraitUpsideDown);
    ZPCardSwipeController::computeButtonIndexsForPopOutAnimation();
    zoneIs(122.96, 301.04);
}

TEST_F(CardSwipeTest, TheOfferAndUndoAreLaidOutForTheOrientation) {
    // Taken before any layout call. The orientation may move the buttons up or down but must leave
    // their x and size alone, and the labels must keep their height.
    const ui::Rect addMore = controller_->addMoreButton().frame();
    const double labelHeight = controller_->moreMessageLabel().frame().size.height;
    struct Case {
        ui::InterfaceOrientation orientation;
        ui::Rect label;
        ui::TextAlignment alignment;
        double buttonY;
    };
    // Landscape and portrait alternate, so each layout has to undo the one before it. A value set
    // for one orientation only would show up in the next case.
    const Case cases[] = {
        {ui::InterfaceOrientation::LandscapeLeft, {130, 24, 96, labelHeight}, ui::TextAlignment::Left, 13},
        {ui::InterfaceOrientation::Portrait, {70, 43, 70, labelHeight}, ui::TextAlignment::Center, 6},
        {ui::InterfaceOrientation::LandscapeRight, {130, 24, 96, labelHeight}, ui::TextAlignment::Left, 13},
        {ui::InterfaceOrientation::PortraitUpsideDown,
         {70, 43, 70, labelHeight},
         ui::TextAlignment::Center,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        controller_->layoutSwipeViewAccordingToOrientation(c.orientation);
        // Offer and undo take turns in the same place and are never shown together, so both labels
        // are checked against one frame, and both buttons likewise.
        for (ui::Label* label : {&controller_->moreMessageLabel(), &controller_->undoLabel()}) {
            EXPECT_EQ(label->frame(), c.label);
            EXPECT_EQ(label->textAlignment(), c.alignment);
        }
        for (ui::Button* button : {&controller_->addMoreButton(), &controller_->undoAddMoreButton()})
            EXPECT_EQ(button->frame(),
                      (ui::Rect{addMore.origin.x, c.buttonY, addMore.size.width, addMore.size.height}));
    }
}

}  // namespace
}  // namespace pellam::test
