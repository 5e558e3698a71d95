// The tablet's card screen on the ui model, over the engine's store and the
// loopback service, with the message list standing by: a large selection
// filled behind the spinner (and one cleared while it fills), the work
// queued behind a confirmation, the empty-folder code that has no button,
// the swipe demonstration, the layout per orientation and the folder a
// triage from Starred acts in.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CardSelectionsView/ZPCardSelectionsViewController.h"
#include "CardSelectionsView/ZPSwipeManager.h"
#include "DataModel/ZPRecipient.h"
#include "Toolbars/ToolbarsTestSupport.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "support/Contrast.h"

namespace pellam::test {
namespace {

// The list as the card screen sees it: whether its navigation takes
// touches, whether it shows Starred, and its folder.
class CardsListScreen : public FakeTriageListScreen {
  public:
    void setNavigationInteractionEnabled(bool enabled) override {
        navigationEnabled = enabled;
        if (!enabled) ++navigationDisabled;
    }
    bool currentFolderIsStarredFolder() const override { return starred; }
    std::string currentFolderID() const override { return folderID; }
    void didDeSelectAllCellsForTriaging() override { ++allDeselected; }

    bool navigationEnabled = true;
    int navigationDisabled = 0;
    int allDeselected = 0;
    bool starred = false;
    std::string folderID = "Inbox";
};

class CardScreenTest : public ToolbarsTest {
  protected:
    void SetUp() override {
        ToolbarsTest::SetUp();
        savedIdiom_ = ui::Device::currentDevice().userInterfaceIdiom();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        cardsList_ = std::make_shared<CardsListScreen>();
        ZPTriageListScreen::setShared(cardsList_);
        // The card screen is the window the user's touches reach.
        window_->setHidden(true);
        screen_ = ZPCardSelectionsViewController::create();
        cardsWindow_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 448, 1024});
        cardsWindow_->setRootViewController(screen_);
        cardsWindow_->makeKeyAndVisible();
        driver_->drain();
    }

    void TearDown() override {
        until([&] { return !screen_->isAddingCards(); });
        cardsWindow_.reset();
        screen_.reset();
        ZPTriageListScreen::setShared({});
        ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_);
        ToolbarsTest::TearDown();
    }

    // `n` messages of the Inbox, each from one of `senders` in turn.
    ZPMessageList fromSenders(std::size_t n, std::size_t senders, SeedOptions options = {}) {
        auto messages = seed("Inbox", n, options);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            messages[i]->setSender(ZPRecipient::zp_createRecipientWithEmail(
                "sender" + std::to_string(i % senders) + "@example.test", std::nullopt, mainContext()));
            messages[i]->setReceived(1000.0 + static_cast<double>(i));
        }
        EXPECT_TRUE(mainContext()->save().ok());
        return messages;
    }
    bool filled() {
        return until([&] { return !screen_->isAddingCards(); });
    }
    bool overlayShows() { return screen_->modalActivityOverlay().superview() != nullptr; }

    std::shared_ptr<CardsListScreen> cardsList_;
    std::shared_ptr<ZPCardSelectionsViewController> screen_;
    std::shared_ptr<ui::Window> cardsWindow_;
    std::optional<ui::UserInterfaceIdiom> savedIdiom_;
};

// More than 250 messages at once block the screen behind the spinner until
// every card is on; 250 do not. The list takes no touch either way while
// the cards fill.
TEST_F(CardScreenTest, MoreThan250MessagesFillBehindTheSpinnerAndTheListWaitsForEveryFill) {
    const auto messages = fromSenders(251, 7);
    for (const std::size_t n : {std::size_t{250}, std::size_t{251}}) {
        SCOPED_TRACE(n);
        const bool blocks = n > 250;
        screen_->removeAllCards();
        screen_->didSelectAllCellsWithMessages({messages.begin(), messages.begin() + static_cast<long>(n)});
        ASSERT_TRUE(screen_->isAddingCards()) << "the fill ended before the main queue ran";
        EXPECT_EQ(overlayShows(), blocks);
        EXPECT_EQ(screen_->view()->isUserInteractionEnabled(), !blocks);
        EXPECT_FALSE(cardsList_->navigationEnabled);
        ASSERT_TRUE(filled());
        EXPECT_FALSE(overlayShows());
        EXPECT_TRUE(screen_->view()->isUserInteractionEnabled());
        EXPECT_TRUE(cardsList_->navigationEnabled);
        EXPECT_EQ(screen_->countOfCards(), 7u);
        EXPECT_EQ(screen_->totalSelectedMessages(), static_cast<int>(n));
        EXPECT_EQ(screen_->tableView().numberOfRowsInSection(0), 7);
    }
}

// Clearing the cards while a fill runs (a folder switch or a sign-out does)
// leaves none: the rest of that fill adds nothing.
TEST_F(CardScreenTest, CardsClearedWhileAFillRunsStayCleared) {
    const auto messages = fromSenders(300, 5);
    screen_->didSelectAllCellsWithMessages(messages);
    ASSERT_TRUE(screen_->isAddingCards());
    // Part of the way through.
    ASSERT_TRUE(until([&] { return screen_->totalSelectedMessages() >= 20; }));
    screen_->didDeSelectAllCells();
    ASSERT_TRUE(filled());
    EXPECT_EQ(screen_->countOfCards(), 0u) << "the old selection's cards came back";
    EXPECT_EQ(screen_->totalSelectedMessages(), 0);
    EXPECT_EQ(screen_->groupStates().unreadCount(), 0);
    EXPECT_TRUE(cardsList_->navigationEnabled);
    EXPECT_FALSE(overlayShows());

    // A later fill is not held up by the cleared one.
    screen_->didSelectAllCellsWithMessages({messages.begin(), messages.begin() + 3});
    ASSERT_TRUE(filled());
    EXPECT_EQ(screen_->totalSelectedMessages(), 3);
}

// Work queued during a confirmation runs in order once it ends; a block may
// queue another, which waits for the next confirmation.
TEST_F(CardScreenTest, WorkQueuedBehindAConfirmationRunsInOrderWhenItEnds) {
    std::vector<std::string> ran;
    screen_->runWhenConfirmationIsFinished([&] { ran.push_back("at once"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"at once"}));
    screen_->setIsConfirmationPending(true);
    screen_->runWhenConfirmationIsFinished([&] {
        ran.push_back("first");
        screen_->setIsConfirmationPending(true);
        screen_->runWhenConfirmationIsFinished([&] { ran.push_back("queued by the first"); });
    });
    screen_->runWhenConfirmationIsFinished([&] { ran.push_back("second"); });
    EXPECT_EQ(ran.size(), 1u);
    screen_->setIsConfirmationPending(false);
    EXPECT_EQ(ran, (std::vector<std::string>{"at once", "first", "second"}));
    screen_->setIsConfirmationPending(false);
    EXPECT_EQ(ran.back(), "queued by the first");
}

// Empty folder has no button in the cards' toolbar: its steps still run,
// the strip shows in its colour and goes after a second.
TEST_F(CardScreenTest, TheEmptyFolderCodeConfirmsWithoutAButton) {
    const auto messages = fromSenders(2, 1);
    screen_->didSelectAllCellsWithMessages(messages);
    ASSERT_TRUE(filled());
    EXPECT_EQ(screen_->buttonForOperation(ZPTriageOperation::EmptyFolder), nullptr);
    EXPECT_EQ(screen_->buttonForOperation(static_cast<ZPTriageOperation>(9)), nullptr);
    screen_->willFinishTriagingOperation(ZPTriageOperation::EmptyFolder, messages);
    screen_->didFinishTriagingOperation(ZPTriageOperation::EmptyFolder, messages, true);
    driver_->advance(0.3);
    EXPECT_EQ(screen_->confirmationView()->superview(), &screen_->toolbarArea());
    EXPECT_TRUE(screen_->isConfirmationPending());
    driver_->advance(1.0);
    EXPECT_EQ(screen_->confirmationView()->superview(), nullptr);
    EXPECT_FALSE(screen_->isConfirmationPending());
    EXPECT_TRUE(screen_->toolbarArea().isUserInteractionEnabled());
}

// A bulk star: the toggle turns to unstar, then the notice takes the
// toolbar's place. Nothing of the toolbar shows through the notice while it
// fades in, stands and fades out; once it has gone the unstar button is back.
TEST_F(CardScreenTest, TheBulkNoticeNeverShowsTheToolbarsButtonsThroughIt) {
    const auto messages = fromSenders(2, 1);
    screen_->didSelectAllCellsWithMessages(messages);
    ASSERT_TRUE(filled());
    driver_->advance(1);
    auto& area = screen_->toolbarArea();
    const auto& notice = screen_->confirmationView();
    // What of the toolbar is drawn under the notice now.
    const auto showingThrough = [&] {
        std::vector<std::string> out;
        if (notice->superview() != &area || notice->alpha() <= 0) return out;
        for (const auto& view : area.subviews()) {
            if (view == notice || view->isHidden() || view->alpha() <= 0) continue;
            auto* button = dynamic_cast<ui::Button*>(view.get());
            const auto image = button ? button->imageForState(ui::ControlStateNormal) : nullptr;
            out.push_back(image ? image->name : view->className());
        }
        return out;
    };
    screen_->willFinishTriagingOperation(ZPTriageOperation::Star, messages);
    screen_->didFinishTriagingOperation(ZPTriageOperation::Star, messages, true);
    bool noticeShown = false;
    for (int step = 0; step < 40; ++step) {
        driver_->advance(0.05);
        noticeShown = noticeShown || notice->superview() == &area;
        EXPECT_EQ(showingThrough(), std::vector<std::string>{}) << "at " << (step + 1) * 0.05 << " s";
    }
    EXPECT_TRUE(noticeShown);
    EXPECT_EQ(notice->superview(), nullptr);
    const auto unstar = screen_->buttonForOperation(ZPTriageOperation::Unstar);
    ASSERT_NE(unstar, nullptr);
    EXPECT_FALSE(unstar->isHidden());
    EXPECT_EQ(unstar->alpha(), 1);
    EXPECT_TRUE(screen_->buttonForOperation(ZPTriageOperation::Star)->isHidden());
}

// Shortly after the screen appears the first card slides 60 points aside
// over its panel and back, the pan off meanwhile.
TEST_F(CardScreenTest, TheFirstCardShowsItCanBeSwipedAfterTheScreenAppears) {
    screen_->didSelectAllCellsWithMessages(fromSenders(2, 2));
    ASSERT_TRUE(filled());
    screen_->view()->layoutIfNeeded();
    auto* first = screen_->tableView().cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    // Where the card is drawn now, mid-animation included.
    auto shownX = [first] { return first->layer().presentation().position.x; };
    const double rest = shownX();
    driver_->setFinishesAnimationsAtOnce(false);
    screen_->viewDidAppear(false);
    driver_->advance(ZPCardSelectionsViewController::kSwipeDemonstrationDelay + 0.01);
    EXPECT_FALSE(screen_->panGestureRecognizer().isEnabled());
    EXPECT_EQ(screen_->cardSwipeController().cardSwipeView()->superview(), &screen_->tableView());
    driver_->advance(0.35);
    EXPECT_NEAR(shownX(), rest - 60, 0.5);
    driver_->advance(0.45);
    EXPECT_NEAR(shownX(), rest - 60, 0.5) << "it went back before its pause";
    driver_->advance(0.6);
    EXPECT_NEAR(shownX(), screen_->tableView().bounds().size.width / 2, 0.5);
    EXPECT_TRUE(screen_->panGestureRecognizer().isEnabled());
    EXPECT_EQ(screen_->cardSwipeController().cardSwipeView()->superview(), nullptr);

    // A card the user opened before it is due is left alone: the card stays
    // aside over its panel, whose buttons stay within reach.
    screen_->viewDidAppear(false);
    screen_->didSelectRowAtIndexPath(screen_->tableView(), {0, 0});
    driver_->advance(0.3);
    auto& panel = screen_->cardSwipeController();
    ASSERT_EQ(panel.swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    const double open = shownX();
    driver_->advance(ZPCardSelectionsViewController::kSwipeDemonstrationDelay + 1.5);
    EXPECT_EQ(panel.swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_EQ(shownX(), open) << "the demonstration moved the open card";
    EXPECT_EQ(panel.cardSwipeView()->superview(), &screen_->tableView());
}

// Margins of 20 points upright and 44 on its side, the toolbar at the foot;
// the selected word only on its side.
TEST_F(CardScreenTest, TheCardsAndTheToolbarKeepTheirMarginsPerOrientation) {
    screen_->didSelectAllCellsWithMessages(fromSenders(3, 2));
    ASSERT_TRUE(filled());
    struct Case {
        ui::InterfaceOrientation orientation;
        ui::Size size;
        double margin;
        bool wordShown;
    };
    const Case cases[] = {{ui::InterfaceOrientation::Portrait, {448, 1024}, 20, false},
                          {ui::InterfaceOrientation::LandscapeLeft, {704, 768}, 44, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        ui::Application::sharedApplication().setStatusBarOrientation(c.orientation);
        screen_->view()->setFrame({{0, 0}, c.size});
        screen_->view()->setNeedsLayout();
        screen_->view()->layoutIfNeeded();
        const double m = c.margin;
        const double toolbar = ZPCardSelectionsViewController::kToolbarHeight;
        EXPECT_EQ(screen_->tableView().frame(),
                  (ui::Rect{m, m, c.size.width - 2 * m, c.size.height - toolbar - 2 * m - m / 2}));
        EXPECT_EQ(screen_->toolbarArea().frame(),
                  (ui::Rect{m, c.size.height - toolbar - m, c.size.width - 2 * m, toolbar}));
        EXPECT_EQ(screen_->topShadowImageView().frame().origin.x, m - 7);
        EXPECT_EQ(screen_->topShadowImageView().frame().size.width, c.size.width - 2 * m + 14);
        EXPECT_EQ(screen_->selectedTextLabel().isHidden(), !c.wordShown);
    }
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

// In Starred a triage acts in the folder of the first message that is
// neither spam nor trash, else of the last; elsewhere in the list's folder.
TEST_F(CardScreenTest, ATriageFromStarredActsInTheFirstMessagesFolderThatIsNotSpamOrTrash) {
    auto spam = seed(kSpamFolderID, 1, {.flagged = true});
    auto inbox = seed("Inbox", 1, {.flagged = true});
    auto trash = seed(kTrashFolderID, 1, {.flagged = true});
    for (auto* list : {&spam, &inbox, &trash})
        list->front()->setSender(
            ZPRecipient::zp_createRecipientWithEmail("kim@example.test", std::nullopt, mainContext()));
    spam.front()->setReceived(3000);
    inbox.front()->setReceived(2000);
    trash.front()->setReceived(1000);
    ASSERT_TRUE(mainContext()->save().ok());

    cardsList_->starred = true;
    cardsList_->folderID = kStarredFolderID;
    screen_->didSelectAllCellsWithMessages({spam.front(), inbox.front(), trash.front()});
    ASSERT_TRUE(filled());
    EXPECT_EQ(screen_->triagingInFolder(), ZPTriagingInFolder::Ordinary);
    EXPECT_FALSE(screen_->noCardsBackgroundView().isHidden()) << "Starred shows its picture, not cards";
    EXPECT_TRUE(screen_->tableView().isHidden());

    screen_->removeAllCards();
    screen_->didSelectAllCellsWithMessages({spam.front(), trash.front()});
    ASSERT_TRUE(filled());
    EXPECT_EQ(screen_->triagingInFolder(), ZPTriagingInFolder::Trash)
        << "all spam or trash: the last decides";

    cardsList_->starred = false;
    cardsList_->folderID = kSpamFolderID;
    EXPECT_EQ(screen_->triagingInFolder(), ZPTriagingInFolder::Spam);
}

// The screen's own pan on its cards: a vertical drag does not begin, a drag
// to the right masks the card left of the panel's count and opens the
// panel, and a drag on another card closes the open one at once.
TEST_F(CardScreenTest, APanOnACardOpensItsPanelAndADragOnAnotherClosesIt) {
    screen_->didSelectAllCellsWithMessages(fromSenders(4, 2));
    ASSERT_TRUE(filled());
    driver_->setFinishesAnimationsAtOnce(false);
    screen_->view()->layoutIfNeeded();
    ui::TableView& table = screen_->tableView();
    auto& panel = screen_->cardSwipeController();
    const double width = table.bounds().size.width;
    const double rowY = ZPCardSelectionCell::kRowHeight / 2;
    // After the demonstration that follows the screen's appearance, during
    // which cards take no pan.
    driver_->advance(2);

    driver_->pan(table, {width / 2, rowY}, {width / 2 + 5, rowY + 120}, 0.3);
    driver_->advance(0.3);
    EXPECT_EQ(panel.swipeManager().sideSwipeState(), ZPSideSwipeState::Idle) << "a vertical drag swiped";

    driver_->pan(table, {60, rowY}, {60 + width * 0.5, rowY}, 0.4, false);
    auto* cell = table.cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->layer().mask()) << "no mask while the card slides right";
    const double label = panel.messageCountLabel()->frame().size.width;
    EXPECT_EQ(cell->layer().mask()->frame().origin.x, label - 20);
    driver_->touchUp(*cardsWindow_, table.convertPointToView({60 + width * 0.5, rowY}, cardsWindow_.get()));
    driver_->advance(0.3);
    ASSERT_EQ(panel.swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_EQ(panel.swipedCard(), screen_->cards().front());

    // A drag on another card closes the open one at once, mask and all.
    const double otherY = rowY + ZPCardSelectionCell::kRowHeight;
    driver_->pan(table, {100, otherY}, {120, otherY}, 0.2);
    EXPECT_EQ(cell->frame().origin.x, 0) << "the open card stayed aside";
    driver_->advance(0.5);
    EXPECT_EQ(panel.swipeManager().sideSwipeState(), ZPSideSwipeState::Idle);
    EXPECT_FALSE(cell->layer().mask()) << "the mask stayed on the closed card";
}

// Turning the device closes an open card at once and the panel's zone
// follows the new orientation.
TEST_F(CardScreenTest, ATurnClosesTheOpenCardAndMovesTheSwipeZone) {
    screen_->didSelectAllCellsWithMessages(fromSenders(2, 1));
    ASSERT_TRUE(filled());
    screen_->didSelectRowAtIndexPath(screen_->tableView(), {0, 0});
    driver_->advance(0.3);
    auto& panel = screen_->cardSwipeController();
    ASSERT_EQ(panel.swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    const double portraitStart = ZPCardSwipeController::zone().start;
    driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
    driver_->advance(1);
    EXPECT_EQ(panel.swipeManager().sideSwipeState(), ZPSideSwipeState::Idle);
    EXPECT_EQ(panel.swipedCard(), nullptr);
    EXPECT_NE(ZPCardSwipeController::zone().start, portraitStart) << "the zone stayed upright";
    // The panel's first button stands in the new zone's first slice.
    const auto zone = ZPCardSwipeController::zone();
    const double star = panel.markAsStarButton().center().x;
    EXPECT_GT(star, zone.start);
    EXPECT_LT(star, zone.start + zone.step()) << "the buttons stayed on the upright zone";
    driver_->rotate(ui::DeviceOrientation::Portrait);
    driver_->advance(1);
    EXPECT_EQ(ZPCardSwipeController::zone().start, portraitStart);
}

// Folders whose messages are not triaged by cards show their picture, a
// search hit by the folder it came from; move and spam are offered by the
// same folder.
TEST_F(CardScreenTest, FoldersWithoutCardsShowTheirPictureASearchHitByItsSourceFolder) {
    struct Case {
        const char* fid;
        const char* srcFid;
        const char* image;  // null: cards
        bool moveOffered;
    };
    const Case cases[] = {
        {kSentFolderID, nullptr, "triageview_img_sent~ipad", true},
        {kDraftFolderID, nullptr, "triageview_img_drafts~ipad", false},
        {kOutboxFolderID, nullptr, "triageview_img_outbox~ipad", false},
        {kSearchFolderID, kDraftFolderID, "triageview_img_drafts~ipad", false},
        {kSearchFolderID, "Inbox", nullptr, true},
        {"Inbox", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fid) + " " + (c.srcFid ? c.srcFid : ""));
        screen_->removeAllCards();
        auto messages = addLocal(c.fid, 1);
        if (c.srcFid) messages.front()->setSrcFid(std::string(c.srcFid));
        screen_->didSelectAllCellsWithMessages(messages);
        ASSERT_TRUE(filled());
        EXPECT_EQ(screen_->tableView().isHidden(), c.image != nullptr);
        EXPECT_EQ(screen_->noCardsBackgroundView().isHidden(), c.image == nullptr);
        if (c.image) {
            ASSERT_TRUE(screen_->noCardsBackgroundView().image());
            EXPECT_EQ(screen_->noCardsBackgroundView().image()->name, c.image);
        }
        // The first fill sets move and spam for the folder it came from.
        EXPECT_EQ(screen_->moveButton().isEnabled(), c.moveOffered);
        EXPECT_EQ(screen_->spamButton().isEnabled(), c.moveOffered);
    }
}

// A card's confirmation stands over its row until the row goes: a turn
// meanwhile does not reload the table, which would move the next card
// under it.
TEST_F(CardScreenTest, ATurnDuringACardsConfirmationKeepsItOverItsRow) {
    screen_->didSelectAllCellsWithMessages(fromSenders(3, 3));
    ASSERT_TRUE(filled());
    driver_->setFinishesAnimationsAtOnce(false);
    driver_->advance(2);  // past the swipe demonstration
    ui::TableView& table = screen_->tableView();
    auto cell = std::static_pointer_cast<ZPCardSelectionCell>(
        table.cellForRowAtIndexPath({0, 0})->shared_from_this());
    const auto confirmed = cell->cardSelectionItem();
    auto confirmation = std::make_shared<ui::View>(ui::Rect{});
    // The card's messages leave as a trash takes them.
    screen_->cardSwipeDidFinishTriageOperation(ZPTriageOperation::Delete, cell, confirmation);
    screen_->didDeSelectCellsWithMessages(confirmed->messages());
    driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
    driver_->advance(0.5);
    EXPECT_TRUE(screen_->isConfirmationPending());
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), cell.get()) << "another card took the confirmed row";
    EXPECT_TRUE(cell->isHidden());
    driver_->advance(1.5);
    EXPECT_FALSE(screen_->isConfirmationPending());
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    auto* first = dynamic_cast<ZPCardSelectionCell*>(table.cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_NE(first->cardSelectionItem(), confirmed);
    driver_->rotate(ui::DeviceOrientation::Portrait);
    driver_->advance(1);
}

// The coordinator passes on the list's unchecks and state changes whether
// or not the screen was ever shown: a screen whose view never loaded takes
// them without building it.
TEST_F(CardScreenTest, AScreenNeverShownTakesTheListsCallsWithoutItsView) {
    const auto messages = fromSenders(2, 1);
    auto unseen = ZPCardSelectionsViewController::create();
    unseen->didDeSelectCellWithMessage(messages.front());
    unseen->didDeSelectCellsWithMessages(messages);
    unseen->updateMessageState(messages.front());
    unseen->refreshToolbarState();
    unseen->didDeSelectAllCells();
    bool ran = false;
    unseen->runWhenConfirmationIsFinished([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(unseen->countOfCards(), 0u);
    EXPECT_FALSE(unseen->isViewLoaded());
}

// Every confirmation's text reads on every confirmation colour, on the
// cards' toolbar and on a card's panel.
TEST_F(CardScreenTest, ConfirmationTextsReadOnEveryConfirmationColour) {
    screen_->view()->layoutIfNeeded();
    std::vector<const ui::Label*> labels{&screen_->confirmationCountLabel(),
                                         &screen_->confirmationMessageLabel()};
    for (const auto& view : screen_->cardSwipeController().confirmationView()->subviews()) {
        if (auto* label = dynamic_cast<const ui::Label*>(view.get())) labels.push_back(label);
    }
    ASSERT_EQ(labels.size(), 4u);
    for (int code = 0; code <= 8; ++code) {
        const auto operation = static_cast<ZPTriageOperation>(code);
        const ui::Color background =
            ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(operation);
        for (const ui::Label* label : labels)
            EXPECT_GE(contrastRatio(label->textColor(), background), 4.5) << code;
    }
}

}  // namespace
}  // namespace pellam::test
