/*
 * Shows the checked messages as cards, one for each sender key, and lets the user triage them all
 * from a toolbar or one card from a swipe panel. The didSelect and didDeSelect methods change the
 * cards, then refresh the table and labels. Adding runs as small main-queue steps driven by a
 * background loop, and a raised fillGeneration_ cancels the steps still to come. A triage ends in
 * a confirmation, and blocks given to runWhenConfirmationIsFinished wait until it is over. The
 * views exist only after viewDidLoad, so methods that may run earlier test for them.
 */
#include "CardSelectionsView/ZPCardSelectionsViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CardSelectionsView/ZPCardLook.h"
#include "Common/ZPStopWatch.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "Toolbars/ZPTriageListScreen.h"
#include "Toolbars/ZPTriagingManager.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

using cardlook::countColor;
using cardlook::makeLabel;
using cardlook::textColor;

constexpr double kPortraitMargin = 20;
constexpr double kLandscapeMargin = 44;
// How far the edge shadows reach past each side of the table. The same number is the left and
// right cap of their images, which is not stretched.
constexpr double kShadowOverhang = 7;
constexpr double kShadowFade = 0.2;
// The demonstration moves the card 60 to the left in 0.35 s, rests 0.5 s and takes 0.5 s to
// return, 1.35 s in all.
constexpr double kDemonstrationShift = 60;
constexpr double kDemonstrationOut = 0.35;
constexpr double kDemonstrationPause = 0.5;
constexpr double kDemonstrationBack = 0.5;

ui::Color paneColor() {
    return ui::Color::rgba8(238, 236, 242);
}
ui::Color toolbarColor() {
    return ui::Color::rgba8(250, 249, 252);
}

// The shared list may be absent, so each caller here tests the pointer before using it.
std::shared_ptr<ZPTriageListScreen> list() {
    return ZPTriageListScreen::shared();
}

// The folder a triage of the message acts in: a search hit's own folder.
std::string folderIDOfMessage(const std::shared_ptr<ZPMessage>& message) {
    // A null message, a missing folder and a folder without an id all end as an empty string, so
    // callers need no checks of their own.
    if (!message) return {};
    const auto folder = message->folder();
    const std::string fid = folder ? folder->fid().value_or("") : "";
    if (fid == kSearchFolderID) return message->srcFid().value_or("");
    return fid;
}

std::shared_ptr<ui::ImageView> shadowView(const char* imageName) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect{});
    const auto image = ui::Image::imageNamed(imageName);
    if (image) view->setImage(ui::Image::resizableImage(image, {0, kShadowOverhang, 0, kShadowOverhang}));
    // Only the height counts here: viewWillLayoutSubviews reads it back and sets the place and the
    // width. Without an image the height is 8.
    view->setFrame({0, 0, 0, image ? image->size.height : 8});
    view->setHidden(true);
    view->setUserInteractionEnabled(false);
    return view;
}

// Goes by the numeric codes of the enum: those below 4, and EmptyFolder, count as taking messages
// away. Reordering the enum changes this answer and the one in willFinishTriagingOperation, which
// tests code <= 3.
bool removesMessages(ZPTriageOperation operation) {
    const int code = static_cast<int>(operation);
    return code < 4 || operation == ZPTriageOperation::EmptyFolder;
}

}  // namespace

// The screen has to be owned by a shared_ptr, because didSelectAllCellsWithMessages calls
// shared_from_this() on it.
std::shared_ptr<ZPCardSelectionsViewController> ZPCardSelectionsViewController::create() {
    return std::shared_ptr<ZPCardSelectionsViewController>(new ZPCardSelectionsViewController());
}

ZPCardSelectionsViewController::ZPCardSelectionsViewController() = default;

// Delayed blocks and animation completions hold a weak pointer to alive_ and test both the pointer
// and its value. The value goes false first, so one that runs during the teardown does nothing.
// The table and the recognizer can outlive the screen, so their plain pointers back to it are
// cleared.
ZPCardSelectionsViewController::~ZPCardSelectionsViewController() {
    *alive_ = false;
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    if (panGestureRecognizer_) panGestureRecognizer_->setDelegate(nullptr);
}

// ---- views --------------------------------------------------------------------------------

void ZPCardSelectionsViewController::viewDidLoad() {
    // The order in which subviews are added is their stacking order: the shadows, the no-cards
    // picture and the toolbar lie above the table.
    ui::View& root = *view();
    root.setBackgroundColor(paneColor());

    tableView_ = std::make_shared<ui::TableView>(ui::Rect{}, ui::TableViewStyle::Plain);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setRowHeight(ZPCardSelectionCell::kRowHeight);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(ui::Color::clear());
    root.addSubview(tableView_);

    topShadowImageView_ = shadowView("triageview_shadow_top");
    bottomShadowImageView_ = shadowView("triageview_shadow_bottom");
    root.addSubview(topShadowImageView_);
    root.addSubview(bottomShadowImageView_);

    noCardsBackgroundView_ = std::make_shared<ui::ImageView>(ui::Rect{});
    noCardsBackgroundView_->setContentMode(ui::ContentMode::Center);
    noCardsBackgroundView_->setHidden(true);
    root.addSubview(noCardsBackgroundView_);

    buildToolbar();
    root.addSubview(toolbarArea_);

    modalActivityOverlay_ = app::ZPActivityIndicatorOverlay::create();
    cardSwipeController_ = std::make_unique<ZPCardSwipeController>(*this);
    cardSwipeController_->removeSideSwipeViewAnimated(false);

    panGestureRecognizer_ = std::make_shared<ui::PanGestureRecognizer>();
    panGestureRecognizer_->addTarget(this, [this](ui::GestureRecognizer& recognizer) {
        moveCard(static_cast<ui::PanGestureRecognizer&>(recognizer));
    });
    // As delegate the screen can refuse a mostly vertical drag in gestureRecognizerShouldBegin and
    // leave it to the table's scrolling.
    panGestureRecognizer_->setDelegate(this);
    tableView_->addGestureRecognizer(panGestureRecognizer_);

    globalToolbarActions_ = std::make_shared<ZPToolbarActions>(this);
    confirmationPending_ = false;
    updateSelectionLabel();
}

// Makes the eight buttons, the two labels and the confirmation view. Star, read and spam each have
// two buttons for one slot, and updateButtonImages decides which of the two is visible. The
// confirmation view is built here but joins the toolbar only in
// displayTriageConfirmationAndFinishTriageOperation.
void ZPCardSelectionsViewController::buildToolbar() {
    toolbarArea_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, kToolbarHeight});
    toolbarArea_->setBackgroundColor(toolbarColor());
    toolbarArea_->layer().setCornerRadius(4);

    selectionCountLabel_ = makeLabel(ui::Font::boldSystemFontOfSize(24), countColor());
    selectedTextLabel_ = makeLabel(ui::Font::systemFontOfSize(15), textColor());
    toolbarArea_->addSubview(selectionCountLabel_);
    toolbarArea_->addSubview(selectedTextLabel_);

    // Makes one button and adds it to the toolbar. The frame gives only the size, since
    // viewWillLayoutSubviews moves each button to its slot.
    auto button = [this](const char* image, const char* action, std::function<void()> run) {
        auto made = ui::Button::buttonWithType(ui::ButtonType::Custom);
        made->setImage(ui::Image::imageNamed(image), ui::ControlStateNormal);
        made->setFrame({0, 0, 44, 44});
        made->addTarget(this, action, ui::ControlEventTouchUpInside,
                        [run = std::move(run)](ui::Control&) { run(); });
        toolbarArea_->addSubview(made);
        return made;
    };
    markAsStarButton_ =
        button("generic-icn-mark-as-star", "markAsStarButtonClicked:", [this] { markAsStarButtonClicked(); });
    markAsUnstarButton_ = button("generic-icn-mark-as-unstar",
                                 "markAsUnstarButtonClicked:", [this] { markAsUnstarButtonClicked(); });
    markAsReadButton_ =
        button("generic-icn-mark-as-read", "markAsReadButtonClicked:", [this] { markAsReadButtonClicked(); });
    markAsUnreadButton_ = button("generic-icn-mark-as-unread",
                                 "markAsUnreadButtonClicked:", [this] { markAsUnreadButtonClicked(); });
    spamButton_ = button("generic-icn-mark-as-spam", "spam:", [this] { spam(); });
    unspamButton_ = button("generic-icn-mark-as-unspam", "unspam:", [this] { unspam(); });
    moveButton_ = button("generic-icn-move-to-folder", "move:", [this] { move(); });
    trashButton_ = button("generic-icn-delete", "trash:", [this] { trash(); });
    markAsUnreadButton_->setHidden(true);
    markAsUnstarButton_->setHidden(true);
    unspamButton_->setHidden(true);

    confirmationView_ = std::make_shared<ui::View>(ui::Rect{});
    // Dark: the confirmation colours are light (white on the toggles'
    // yellow read at 1.6:1).
    confirmationCountLabel_ = makeLabel(ui::Font::boldSystemFontOfSize(24), textColor());
    confirmationMessageLabel_ = makeLabel(ui::Font::boldSystemFontOfSize(17), textColor());
    confirmationView_->addSubview(confirmationCountLabel_);
    confirmationView_->addSubview(confirmationMessageLabel_);
}

// An orientation that is neither of the two portrait values, an unknown one included, counts as
// landscape and gets the wider margins.
bool ZPCardSelectionsViewController::isPortrait() const {
    const auto orientation = ui::Application::sharedApplication().statusBarOrientation();
    return orientation == ui::InterfaceOrientation::Portrait ||
           orientation == ui::InterfaceOrientation::PortraitUpsideDown;
}

// Sets every frame by hand from the view's bounds. It also runs after a change of count, because
// updateSelectionLabel asks for layout, so label widths need no care elsewhere.
void ZPCardSelectionsViewController::viewWillLayoutSubviews() {
    const ui::Rect bounds = view()->bounds();
    const double w = bounds.size.width;
    const double h = bounds.size.height;
    const double m = isPortrait() ? kPortraitMargin : kLandscapeMargin;
    const double tableWidth = std::max(0.0, w - 2 * m);
    // There is a margin above the table, one below the toolbar and half a margin between the two.
    // A portrait view of 768 by 1024 has m = 20, so the table is 728 wide and 1024 - 50 -
    // kToolbarHeight high. The max keeps a tiny view from giving negative sizes.
    const double tableHeight = std::max(0.0, h - kToolbarHeight - 2 * m - m / 2);
    // Must be read before the new frame is set. Only a changed width leads to the reload at the
    // end; a change of height alone does not.
    const bool resized = tableView_->frame().size.width != tableWidth;
    tableView_->setFrame({m, m, tableWidth, tableHeight});
    noCardsBackgroundView_->setFrame({m, m, tableWidth, tableHeight});
    const double topHeight = topShadowImageView_->frame().size.height;
    const double bottomHeight = bottomShadowImageView_->frame().size.height;
    topShadowImageView_->setFrame({m - kShadowOverhang, m, tableWidth + 2 * kShadowOverhang, topHeight});
    bottomShadowImageView_->setFrame({m - kShadowOverhang, m + tableHeight - bottomHeight,
                                      tableWidth + 2 * kShadowOverhang, bottomHeight});
    toolbarArea_->setFrame({m, h - kToolbarHeight - m, tableWidth, kToolbarHeight});

    // The count and its word at the left, the buttons from the right.
    selectionCountLabel_->sizeToFit();
    const ui::Size count = selectionCountLabel_->frame().size;
    selectionCountLabel_->setFrame({16, (kToolbarHeight - count.height) / 2, count.width, count.height});
    // A total of 1 takes the singular and every other total the plural. The text is set before
    // sizeToFit, which measures it.
    selectedTextLabel_->setText(Bundle::main().localizedString(
        totalSelectedMessages_ == 1 ? "kStringSelectedSingular" : "kStringSelectedPlural"));
    selectedTextLabel_->sizeToFit();
    const ui::Size word = selectedTextLabel_->frame().size;
    selectedTextLabel_->setFrame(
        {16 + count.width + 6, (kToolbarHeight - word.height) / 2 + 2, word.width, word.height});
    selectedTextLabel_->setHidden(totalSelectedMessages_ == 0 || isPortrait());
    // Slots from the right end inwards. Both buttons of a pair get the same frame, because only
    // one of them is shown at a time.
    const std::shared_ptr<ui::Button> slots[][2] = {{trashButton_, nullptr},
                                                    {moveButton_, nullptr},
                                                    {spamButton_, unspamButton_},
                                                    {markAsReadButton_, markAsUnreadButton_},
                                                    {markAsStarButton_, markAsUnstarButton_}};
    // A slot takes 52 for a button 44 wide. In a table 728 wide x becomes 668, 616, 564, 512 and
    // 460, so the trash button ends at 712, 16 from the edge.
    double x = tableWidth - 8;
    for (const auto& pair : slots) {
        x -= 52;
        for (const auto& b : pair)
            if (b) b->setFrame({x, (kToolbarHeight - 44) / 2, 44, 44});
    }
    confirmationView_->setFrame(toolbarArea_->bounds());
    confirmationCountLabel_->sizeToFit();
    const ui::Size shownCount = confirmationCountLabel_->frame().size;
    confirmationCountLabel_->setFrame(
        {16, (kToolbarHeight - shownCount.height) / 2, shownCount.width, shownCount.height});
    // 42 is the 16 at the left, the 10 between count and message, and 16 kept free at the right.
    confirmationMessageLabel_->setFrame(
        {16 + shownCount.width + 10, 0, std::max(0.0, tableWidth - shownCount.width - 42), kToolbarHeight});

    cardSwipeController_->layoutSwipeViewAccordingToOrientation(
        ui::Application::sharedApplication().statusBarOrientation());
    // Not under a card's confirmation, which stands over its row until the
    // row goes (a reload would move another card beneath it).
    if (resized && !rowConfirmationShowing_) tableView_->reloadData();
}

void ZPCardSelectionsViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Only the last appearance's: a screen that appears again meanwhile
    // shows it once.
    const std::uint64_t appearance = ++appearances_;
    // The delayed block does not own the screen, so a waiting demonstration never keeps it in
    // memory; the flag tells whether the screen still exists.
    std::weak_ptr<bool> alive = alive_;
    dispatch::Queue::main()->after(ui::secondsToDuration(kSwipeDemonstrationDelay),
                                   [this, alive, appearance] {
                                       if (alive.lock() && *alive.lock() && appearance == appearances_)
                                           runSwipeDemonstration();
                                   });
}

// The first card slides a little aside over its panel and back, so that the
// user sees cards can be swiped.
void ZPCardSelectionsViewController::runSwipeDemonstration() {
    // A demonstration already under way is not started twice, and there is nothing to show without
    // cards, with the table hidden or off the window.
    if (demonstrationCell_ || cards_.empty() || tableView_->isHidden() || !view()->window()) return;
    // Never over a card the user has open or is dragging.
    if (cardSwipeController_->cardSwipeCell() ||
        cardSwipeController_->swipeManager().sideSwipeState() != ZPSideSwipeState::Idle)
        return;
    auto* first = tableView_->cellForRowAtIndexPath({0, 0});
    if (!first) return;
    auto cell = std::static_pointer_cast<ui::TableViewCell>(first->shared_from_this());
    // A cell held here is the mark of a running demonstration, which endSwipeDemonstration also
    // tests.
    demonstrationCell_ = cell;
    // Each run takes a new number, and ending one raises the number again. A completion that
    // belongs to an older run then finds a mismatch and does not start the slide back.
    const std::uint64_t run = ++demonstrationGeneration_;
    const ui::ViewPtr& panel = cardSwipeController_->cardSwipeView();
    // A drag must not move the card while the animation does. endSwipeDemonstration turns the
    // recognizer on again.
    panGestureRecognizer_->setEnabled(false);
    if (panel) {
        // The panel gets the cell's own frame and lies directly beneath it, so the sliding card
        // uncovers it.
        panel->setFrame(cell->frame());
        tableView_->insertSubviewBelowSubview(panel, cell.get());
    }
    std::weak_ptr<bool> alive = alive_;
    // A step of a demonstration that was ended (a tap on a card) does nothing.
    auto current = [this, alive, run] {
        return alive.lock() && *alive.lock() && run == demonstrationGeneration_;
    };
    const ui::Point centre = cell->center();
    ui::View::animateWithDuration(
        kDemonstrationOut,
        [cell, centre] {
            cell->setCenter({centre.x - kDemonstrationShift, centre.y});
        },
        [this, current, cell, centre](bool) {
            if (!current()) return;
            ui::View::animateWithDuration(
                kDemonstrationBack, kDemonstrationPause, ui::AnimationOptionNone,
                [this, cell, centre] {
                    // The x comes from the table's width when the slide back is set up, not from
                    // the centre kept at the start.
                    cell->setCenter({tableView_->bounds().size.width / 2, centre.y});
                },
                [this, current](bool) {
                    if (current()) endSwipeDemonstration();
                });
        });
}

// Puts the card back, whether the demonstration ran to its end or is being cut short. Callers need
// not know if one is running, since without a demonstration cell it returns at once.
void ZPCardSelectionsViewController::endSwipeDemonstration() {
    if (!demonstrationCell_) return;
    // The member is emptied and the number raised before the animations are removed. Removing them
    // can call the completion blocks, and these must already find the run ended.
    const auto cell = std::move(demonstrationCell_);
    demonstrationCell_.reset();
    ++demonstrationGeneration_;
    cell->layer().removeAllAnimations();
    cell->setCenter({tableView_->bounds().size.width / 2, cell->center().y});
    panGestureRecognizer_->setEnabled(true);
    // The panel stays while a card's own panel uses it.
    const ui::ViewPtr& panel = cardSwipeController_->cardSwipeView();
    if (panel && !cardSwipeController_->cardSwipeCell()) panel->removeFromSuperview();
}

void ZPCardSelectionsViewController::willMoveToParentViewController(ui::ViewController* parent) {
    ui::ViewController::willMoveToParentViewController(parent);
    // parent is null when the screen is being taken out, so the cards are cleared on the way in:
    // each time it is put in a parent it starts empty.
    if (parent) removeAllCards();
}

void ZPCardSelectionsViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                      double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(orientation, duration);
    // A turn can come before viewDidLoad, when neither view nor controller exists. Otherwise the
    // demonstration and the panel end at once, without animation, because their places were worked
    // out for the old width.
    if (tableView_) endSwipeDemonstration();
    if (cardSwipeController_) cardSwipeController_->removeSideSwipeViewAnimated(false);
}

void ZPCardSelectionsViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) {
    ui::ViewController::didRotateFromInterfaceOrientation(orientation);
    // A static method, so it runs for the new orientation even when this screen has no swipe
    // controller yet.
    ZPCardSwipeController::computeButtonIndexsForPopOutAnimation();
    if (!cardSwipeController_) return;
    // The panel's buttons stand on the new zone (the layout of the turn
    // placed them on the old one).
    cardSwipeController_->layoutSwipeViewAccordingToOrientation(
        ui::Application::sharedApplication().statusBarOrientation());
}

void ZPCardSelectionsViewController::logMessageListAction(const std::string& event) {
    app::ZPTracker::sharedInstance().logMessageListAction(event);
}

// ---- adding and removing ---------------------------------------------------------------------

void ZPCardSelectionsViewController::didSelectCellWithMessage(const std::shared_ptr<ZPMessage>& message) {
    didSelectAllCellsWithMessages({message});
}

// Returns before the cards exist. A background loop hands the messages one by one to
// addCardWithMessage on the main queue and then queues finishAdding there, which therefore runs
// after the last of them. Until then the list's navigation is off, and for more than
// kLargeSelection messages this whole view is off too, under a spinner.
void ZPCardSelectionsViewController::didSelectAllCellsWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& selected) {
    PELLAM_UI_CHECK_MAIN("adding cards");
    std::vector<std::shared_ptr<ZPMessage>> messages;
    messages.reserve(selected.size());
    // addCardWithMessage dereferences its message, so nulls are dropped here. A selection of
    // nothing but nulls ends before any counter is raised.
    for (const auto& message : selected)
        if (message) messages.push_back(message);
    if (messages.empty()) return;
    const std::size_t n = messages.size();
    logMessageListAction(n < 2 ? "advancedTriageCardAdded" : "advancedTriageCardAddedBulk");
    // Must be read before the first card goes in, since finishAdding uses it to tell a first
    // selection from a later one.
    const bool wasEmpty = totalSelectedMessages_ == 0;
    const bool blocking = n > kLargeSelection;
    // Asking for the view loads the screen if need be, and loading makes the overlay and the swipe
    // controller that the following steps use.
    ui::View& root = *view();
    if (blocking) {
        root.setUserInteractionEnabled(false);
        // Large fills can overlap, so they are counted: the first shows the spinner and the last
        // one to finish hides it.
        if (blockingFills_++ == 0)
            modalActivityOverlay_->showOverlayWithStyle(ui::ActivityIndicatorStyle::WhiteLarge, root);
    }
    if (auto shown = list()) shown->setNavigationInteractionEnabled(false);
    // Counts large and small fills alike. The list's navigation comes back only when this is 0
    // again.
    ++fillsUnderWay_;

    // removeAllCards raises the member, after which the steps of this fill add nothing. The loop
    // still runs on to finishAdding, which has to lower the counters raised above.
    const std::uint64_t generation = fillGeneration_;
    // A long fill does not keep the screen in memory. The pointer is locked inside each main-queue
    // step, so if that turns out to be the last owner, the screen is destroyed on the main thread.
    std::weak_ptr<ZPCardSelectionsViewController> weak =
        std::static_pointer_cast<ZPCardSelectionsViewController>(shared_from_this());
    // Each card change runs on the main queue, where the list's records
    // live; the loop runs beside it so that the screen stays drawn (the
    // spinner turns) while thousands are added. The main thread never waits
    // for the loop.
    dispatch::Queue::global()->async(
        [weak, messages = std::move(messages), wasEmpty, blocking, generation, n]() mutable {
            ZPStopWatch watch("Time to add " + std::to_string(n) + " cards");
            for (const auto& message : messages) {
                // Waiting for each step is what lets the block use message by reference. Between
                // two steps the main queue is free to draw and to run other work.
                dispatch::Queue::main()->sync([&] {
                    const auto self = weak.lock();
                    if (self && self->fillGeneration_ == generation) self->addCardWithMessage(message);
                });
            }
            // The records go back to the main queue to be let go there.
            dispatch::Queue::main()->async(
                [weak, messages = std::move(messages), wasEmpty, blocking, generation, watch]() mutable {
                    if (const auto self = weak.lock())
                        self->finishAdding(messages, wasEmpty, blocking, generation);
                    watch.tick();
                });
        });
}

// Closes one fill, completed or cancelled. The counters are lowered before the generation is
// tested, or a cancelled fill would leave the spinner up and the list's navigation off.
void ZPCardSelectionsViewController::finishAdding(const std::vector<std::shared_ptr<ZPMessage>>& messages,
                                                  bool wasEmpty, bool blocked, std::uint64_t generation) {
    PELLAM_UI_CHECK_MAIN("cards added");
    --fillsUnderWay_;
    // Only a fill that blocked has raised this count, so only such a fill may lower it.
    if (blocked && --blockingFills_ == 0) {
        modalActivityOverlay_->hideActivityIndicatorOverlay();
        view()->setUserInteractionEnabled(true);
    }
    if (fillsUnderWay_ == 0)
        if (auto shown = list()) shown->setNavigationInteractionEnabled(true);
    updateSelectionLabel();
    // Cleared while it ran: what it added is gone, and the folder it came
    // from may be gone too.
    if (generation != fillGeneration_ || messages.empty()) return;
    // The folder of the last message stands for the whole selection when choosing between the
    // cards and the no-cards picture.
    const auto& last = messages.back();
    showCardsBasedOnCurrentFolderForMessage(last);
    // Later selections leave the enabled state of the folder-dependent buttons as the first one
    // set it.
    if (wasEmpty) {
        const std::string folderID = folderIDOfMessage(last);
        updateTriageButtonStateWithFolderID(folderID);
        cardSwipeController_->updateButtonStateWithFolderID(folderID);
    }
}

// Looks up by sender key, so the card found need not hold this very message. Callers that depend
// on it ask containsMessage as well.
ZPCardSelectionItemPtr ZPCardSelectionsViewController::cardForMessage(const ZPMessage& message) const {
    const auto found = cardsByKey_.find(ZPCardSelectionItem::cardKeyForMessage(message));
    return found == cardsByKey_.end() ? nullptr : found->second;
}

// Compares identity, not content. -1 means the card is no longer on the screen.
std::ptrdiff_t ZPCardSelectionsViewController::rowOfCard(const ZPCardSelectionItem& card) const {
    const auto found =
        std::find_if(cards_.begin(), cards_.end(), [&card](const auto& c) { return c.get() == &card; });
    return found == cards_.end() ? -1 : found - cards_.begin();
}

// Puts one message on its sender's card and appends a new card if there is none, so existing rows
// keep their numbers. The table and the selection label are not refreshed here; that is left to
// the caller, which may be adding thousands.
void ZPCardSelectionsViewController::addCardWithMessage(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("adding a card");
    std::string key = ZPCardSelectionItem::cardKeyForMessage(*message);
    // operator[] leaves a null entry for an unknown key, and the branch below fills it at once.
    // The same card goes into cards_, so map and vector hold the same cards.
    auto& card = cardsByKey_[key];
    if (!card) {
        card = std::make_shared<ZPCardSelectionItem>(std::move(key));
        cards_.push_back(card);
        updateButtonImages();
    }
    // bindWithMessage ignores a message already on the card, so the total grows by the difference,
    // which is 0 or 1.
    const std::size_t before = card->count();
    card->bindWithMessage(message);
    groupStates_.addMessage(*message);
    totalSelectedMessages_ += static_cast<std::int32_t>(card->count() - before);
    if (cardSwipeController_->swipedCard() == card) cardSwipeController_->updateMessageCount();
}

// Takes the card out of both containers but leaves the tallies and the total to the caller. The
// card keeps its own messages, which didRemoveCardSelectionItem still reads afterwards.
void ZPCardSelectionsViewController::dropCard(const ZPCardSelectionItemPtr& card) {
    cardsByKey_.erase(card->key());
    std::erase(cards_, card);
}

// A message that is on no card is ignored, so the total never falls for one that was not counted.
// A card goes with its last message. Refreshing the table is the caller's task.
void ZPCardSelectionsViewController::removeCardWithMessage(const std::shared_ptr<ZPMessage>& message) {
    if (!message) return;
    const auto card = cardForMessage(*message);
    if (!card || !card->containsMessage(*message)) return;
    card->removeMessage(message);
    groupStates_.removeMessage(*message);
    --totalSelectedMessages_;
    if (card->count() == 0) dropCard(card);
}

void ZPCardSelectionsViewController::didDeSelectCellWithMessage(const std::shared_ptr<ZPMessage>& message) {
    didDeSelectCellsWithMessages({message});
}

void ZPCardSelectionsViewController::didDeSelectCellsWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    PELLAM_UI_CHECK_MAIN("removing cards");
    if (messages.empty()) return;
    logMessageListAction(messages.size() < 2 ? "advancedTriageMessageInCardRemoved"
                                             : "advancedTriageMessageInCardRemovedBulk");
    ZPStopWatch watch("Time to remove " + std::to_string(messages.size()) + " cards");
    for (const auto& message : messages) removeCardWithMessage(message);
    // The list may uncheck rows before the screen was ever shown.
    if (!isViewLoaded()) return;
    updateSelectionLabel();
    // A card's confirmation over its row deletes the row when it ends.
    if (!cardSwipeController_->isConfirmationViewPending() && !rowConfirmationShowing_) {
        // Skipped during a card's confirmation: the table then keeps its old rows although cards_
        // may already be shorter, and cardSwipeDidFinishTriageOperation brings the two together at
        // the end.
        tableView_->reloadData();
        const auto& swiped = cardSwipeController_->swipedCard();
        if (swiped && swiped->count() != 0) cardSwipeController_->updateMessageCount();
        cardSwipeController_->removeSideSwipeViewAnimated(false);
    }
    watch.tick();
}

void ZPCardSelectionsViewController::didDeSelectAllCells() {
    ZPStopWatch watch("Time to remove all cards");
    removeAllCards();
    watch.tick();
}

void ZPCardSelectionsViewController::removeAllCards() {
    PELLAM_UI_CHECK_MAIN("removing every card");
    // A fill still under way adds nothing more.
    ++fillGeneration_;
    cards_.clear();
    cardsByKey_.clear();
    groupStates_.reset();
    // The cards and tallies are emptied whether or not the screen was loaded. What follows touches
    // views, which exist only after loading.
    if (!isViewLoaded()) {
        totalSelectedMessages_ = 0;
        return;
    }
    updateButtonImages();
    endSwipeDemonstration();
    cardSwipeController_->removeSideSwipeViewAnimated(false);
    tableView_->reloadData();
    totalSelectedMessages_ = 0;
    updateSelectionLabel();
}

void ZPCardSelectionsViewController::didRemoveCardSelectionItem(const ZPCardSelectionItemPtr& item) {
    PELLAM_UI_CHECK_MAIN("clearing a card");
    if (!item) return;
    logMessageListAction("advancedTriageCardCanceled");
    // The row has to be found before dropCard, because afterwards the card has no place in cards_.
    // A card that is already gone gives -1, and a second tap changes nothing.
    const std::ptrdiff_t row = rowOfCard(*item);
    if (row < 0) return;
    cardSwipeController_->removeSideSwipeViewAnimated(false);
    // The card leaves the map before the list is told. A deselection that comes back from the list
    // then finds no card and cannot subtract the same messages again.
    dropCard(item);
    // messages() returns a copy, so the loop and the list work on a vector that does not change
    // under them.
    const auto messages = item->messages();
    for (const auto& message : messages) groupStates_.removeMessage(*message);
    const auto shown = list();
    if (shown) shown->removeMessagesFromSelectedListOfEditMessages(messages);
    if (cards_.empty()) {
        totalSelectedMessages_ = 0;
        // The coordinator empties the screen and gives the pane back.
        if (shown) shown->didDeSelectAllCellsForTriaging();
        tableView_->reloadData();
        updateSelectionLabel();
        return;
    }
    // The dropped card still has its messages, so its count is the number to subtract.
    totalSelectedMessages_ -= static_cast<std::int32_t>(item->count());
    // cards_ is one shorter by now, which is what the table has to find when it asks for the row
    // count after the deletion.
    tableView_->deleteRowsAtIndexPaths({{static_cast<int>(row), 0}}, ui::TableViewRowAnimation::Middle);
    updateSelectionLabel();
}

// Updates the tallies of the card and of the whole screen for a message that is on a card. No
// button is redrawn here.
void ZPCardSelectionsViewController::updateMessageState(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("a card's message changed");
    if (!message) return;
    const auto card = cardForMessage(*message);
    if (!card || !card->containsMessage(*message)) return;
    card->updateMessageState(*message);
    groupStates_.updateMessage(*message);
}

// ---- labels and buttons ------------------------------------------------------------------------

void ZPCardSelectionsViewController::updateSelectionLabel() {
    if (!isViewLoaded()) return;
    selectionCountLabel_->setHidden(totalSelectedMessages_ == 0);
    selectionCountLabel_->setText(std::to_string(totalSelectedMessages_));
    selectedTextLabel_->setHidden(totalSelectedMessages_ == 0 || isPortrait());
    // A new count can have another width, so viewWillLayoutSubviews must measure the labels again;
    // it also picks the singular or plural word.
    view()->setNeedsLayout();
    updateButtonImages();
}

// Decides which button of each pair is visible. Read and star follow the tallies over all cards,
// while spam follows a folder.
void ZPCardSelectionsViewController::updateButtonImages() {
    if (!isViewLoaded()) return;
    // One message decides for all the cards: the oldest one on the card added last. Without cards
    // the id is empty.
    const std::string folderID =
        cards_.empty() ? std::string() : folderIDOfMessage(cards_.back()->lastMessage());
    const bool read = groupStates_.shouldMarkAsRead();
    markAsReadButton_->setHidden(!read);
    markAsUnreadButton_->setHidden(read);
    const bool star = groupStates_.shouldMarkAsStar();
    markAsStarButton_->setHidden(!star);
    markAsUnstarButton_->setHidden(star);
    const bool spamFolder = folderID == kSpamFolderID;
    spamButton_->setHidden(spamFolder);
    unspamButton_->setHidden(!spamFolder);
}

// One answer switches move, spam and unspam together. Trash and the read and star buttons are not
// touched.
void ZPCardSelectionsViewController::updateTriageButtonStateWithFolderID(const std::string& folderID) {
    const bool enabled = ZPMessageTriageHelper::shouldEnableMoveToFolderButtonForFolderID(folderID);
    moveButton_->setEnabled(enabled);
    spamButton_->setEnabled(enabled);
    unspamButton_->setEnabled(enabled);
}

bool ZPCardSelectionsViewController::folderForMessageDoesNotSupportAdvancedTriage(
    const std::shared_ptr<ZPMessage>& message) const {
    // Starred is a matter of what the list shows, so it is tested first; the other folders are
    // recognised by the message's own folder id.
    const auto shown = list();
    if (shown && shown->currentFolderIsStarredFolder()) return true;
    const std::string folderID = folderIDOfMessage(message);
    return folderID == kOutboxFolderID || folderID == kSentFolderID || folderID == kDraftFolderID;
}

void ZPCardSelectionsViewController::showNoCardsBackgroundViewForFolderID(const std::string& folderID) {
    const auto shown = list();
    const char* image = nullptr;
    // Starred is tested first here too, matching folderForMessageDoesNotSupportAdvancedTriage. If
    // no case fits, the view keeps the picture it had.
    if (shown && shown->currentFolderIsStarredFolder())
        image = "triageview_img_star~ipad";
    else if (folderID == kDraftFolderID)
        image = "triageview_img_drafts~ipad";
    else if (folderID == kSentFolderID)
        image = "triageview_img_sent~ipad";
    else if (folderID == kOutboxFolderID)
        image = "triageview_img_outbox~ipad";
    if (image) noCardsBackgroundView_->setImage(ui::Image::imageNamed(image));
}

void ZPCardSelectionsViewController::showCardsBasedOnCurrentFolderForMessage(
    const std::shared_ptr<ZPMessage>& message) {
    if (folderForMessageDoesNotSupportAdvancedTriage(message)) {
        tableView_->setHidden(true);
        topShadowImageView_->setHidden(true);
        bottomShadowImageView_->setHidden(true);
        noCardsBackgroundView_->setHidden(false);
        showNoCardsBackgroundViewForFolderID(folderIDOfMessage(message));
        return;
    }
    // The shadows hidden above are not shown again here. numberOfRowsInSection and
    // scrollViewDidScroll settle them from the rows and the offset.
    tableView_->setHidden(false);
    noCardsBackgroundView_->setHidden(true);
    tableView_->reloadData();
}

std::shared_ptr<ui::Button> ZPCardSelectionsViewController::buttonForOperation(
    ZPTriageOperation operation) const {
    switch (operation) {
        case ZPTriageOperation::Delete:
            return trashButton_;
        case ZPTriageOperation::Spam:
            return spamButton_;
        case ZPTriageOperation::Unspam:
            return unspamButton_;
        case ZPTriageOperation::Move:
            return moveButton_;
        case ZPTriageOperation::Read:
            return markAsReadButton_;
        case ZPTriageOperation::Unread:
            return markAsUnreadButton_;
        case ZPTriageOperation::Star:
            return markAsStarButton_;
        case ZPTriageOperation::Unstar:
            return markAsUnstarButton_;
        default:
            // An operation without a toolbar button gives null, and pulse and stopPulse then do
            // nothing.
            return nullptr;
    }
}

void ZPCardSelectionsViewController::pulse(ZPTriageOperation operation) {
    if (const auto button = buttonForOperation(operation))
        ZPMessageTriageHelper::startAnimatingButton(*button);
}

void ZPCardSelectionsViewController::stopPulse(ZPTriageOperation operation) {
    if (const auto button = buttonForOperation(operation)) button->layer().removeAllAnimations();
}

// ---- bulk triage --------------------------------------------------------------------------------

void ZPCardSelectionsViewController::trash() {
    // A toolbar button logs its action and passes it to globalToolbarActions_, which was made with
    // this screen. The cards are not changed here.
    logMessageListAction("advancedTriageBulkDelete");
    globalToolbarActions_->toolbarActionTrashButtonClicked();
}

void ZPCardSelectionsViewController::move() {
    logMessageListAction("advancedTriageBulkMove");
    globalToolbarActions_->toolbarActionMoveToFolderButtonClicked();
}

void ZPCardSelectionsViewController::spam() {
    logMessageListAction("advancedTriageBulkSpam");
    globalToolbarActions_->toolbarActionSpamButtonClicked();
}

void ZPCardSelectionsViewController::unspam() {
    logMessageListAction("advancedTriageBulkUnSpam");
    globalToolbarActions_->toolbarActionUnspamButtonClicked();
}

void ZPCardSelectionsViewController::markAsReadButtonClicked() {
    logMessageListAction("advancedTriageBulkRead");
    // The pulse starts before the work and stopPulse ends it in didFinishTriagingOperation. The
    // buttons for trash, move and spam start none here; a removing operation is pulsed from
    // willFinishTriagingOperation.
    ZPMessageTriageHelper::startAnimatingButton(*markAsReadButton_);
    // The same call serves the read and the unread button, so the direction is not passed on from
    // here.
    globalToolbarActions_->markMessageUnreadOrRead();
}

void ZPCardSelectionsViewController::markAsUnreadButtonClicked() {
    logMessageListAction("advancedTriageBulkUnread");
    ZPMessageTriageHelper::startAnimatingButton(*markAsUnreadButton_);
    globalToolbarActions_->markMessageUnreadOrRead();
}

void ZPCardSelectionsViewController::markAsStarButtonClicked() {
    logMessageListAction("advancedTriageBulkFlagged");
    ZPMessageTriageHelper::startAnimatingButton(*markAsStarButton_);
    // Shared with the unstar button in the same way.
    globalToolbarActions_->changeSelectedMessagesFlagState();
}

void ZPCardSelectionsViewController::markAsUnstarButtonClicked() {
    logMessageListAction("advancedTriageBulkUnFlagged");
    ZPMessageTriageHelper::startAnimatingButton(*markAsUnstarButton_);
    globalToolbarActions_->changeSelectedMessagesFlagState();
}

// The messages come card by card in row order, newest first within each card, so they are not
// sorted by time as a whole. The last one is the oldest of the last card.
ZPTriageMessages ZPCardSelectionsViewController::messagesToTriage() {
    ZPTriageMessages messages;
    // max keeps a negative total from turning into a huge size when cast to an unsigned type.
    messages.reserve(static_cast<std::size_t>(std::max(0, totalSelectedMessages_)));
    for (const auto& card : cards_) {
        const auto on = card->messages();
        messages.insert(messages.end(), on.begin(), on.end());
    }
    return messages;
}

ZPTriagingInFolder ZPCardSelectionsViewController::triagingInFolder() {
    const auto messages = messagesToTriage();
    // Without messages nullopt is passed on, which stays distinct from an empty folder id.
    if (messages.empty()) return ZPTriagingManager::triagingInFolderWithFolderID(std::nullopt);
    std::string folderID;
    const auto shown = list();
    if (shown && shown->currentFolderIsStarredFolder()) {
        // Starred shows messages of many folders: the first one that is
        // neither spam nor trash decides, else the last.
        const auto found = std::find_if(messages.begin(), messages.end(), [](const auto& message) {
            const auto folder = message->folder();
            const std::string fid = folder ? folder->fid().value_or("") : "";
            return fid != kSpamFolderID && fid != kTrashFolderID;
        });
        // A spam message followed by one from another folder gives that other folder; two spam
        // messages give spam.
        const auto& decides = found != messages.end() ? *found : messages.back();
        const auto folder = decides->folder();
        folderID = folder ? folder->fid().value_or("") : "";
    } else if (shown) {
        // Outside Starred the list's current folder counts and the messages' own folders are not
        // asked. Without a list the id stays empty.
        folderID = shown->currentFolderID();
    }
    LOG_INFO("Doing triage work for fid: {}", folderID);
    return ZPTriagingManager::triagingInFolderWithFolderID(folderID);
}

// Prepares the confirmation: locks the toolbar, fixes the text and colour, and marks a
// confirmation as pending. didFinishTriagingOperation later shows it or, if saving failed, takes
// the lock and the mark back.
void ZPCardSelectionsViewController::willFinishTriagingOperation(ZPTriageOperation operation,
                                                                 const ZPTriageMessages&) {
    PELLAM_UI_CHECK_MAIN("a bulk triage");
    // Stays off until endConfirmation or a failed save, so no second bulk triage can start from
    // the toolbar in between.
    toolbarArea_->setUserInteractionEnabled(false);
    const auto shown = list();
    const int code = static_cast<int>(operation);
    // Unstarring while the list shows Starred counts as removing too. removesMessages does not
    // know the folder, so the later steps treat the same operation as a plain toggle.
    const bool removing = code <= 3 || (operation == ZPTriageOperation::Unstar && shown &&
                                        shown->currentFolderIsStarredFolder());
    if (removing) {
        cardSwipeController_->removeSideSwipeViewAnimated(false);
        pulse(operation);
        if (shown) shown->restoreFromSwipedStateAnimated(false);
    }
    // The count is copied now, because the total may have dropped by the time the confirmation is
    // shown.
    confirmationCountLabel_->setText(selectionCountLabel_->text());
    confirmationMessageLabel_->setText(
        ZPMessageTriageHelper::confirmationMessageWithOperation(
            operation, static_cast<std::size_t>(std::max(0, totalSelectedMessages_)))
            .value_or(""));
    confirmationView_->setFrame(toolbarArea_->bounds());
    confirmationView_->setBackgroundColor(
        ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(operation));
    // The copied count needs measuring, and layout places the message beside it.
    view()->setNeedsLayout();
    setIsConfirmationPending(true);
}

// There are three ways out. A failed save unlocks the toolbar at once, a toggle first turns into
// its opposite button and then shows the confirmation, and any other operation goes straight to
// the confirmation.
void ZPCardSelectionsViewController::didFinishTriagingOperation(ZPTriageOperation operation,
                                                                const ZPTriageMessages& messages,
                                                                bool saved) {
    PELLAM_UI_CHECK_MAIN("a bulk triage done");
    stopPulse(operation);
    const auto shown = list();
    if (shown && shown->isMessageInSwipedState(messages)) shown->restoreFromSwipedStateAnimated(true);
    if (!saved) {
        // Nothing changed: no confirmation says it did, and the toggles
        // keep the half they showed.
        toolbarArea_->setUserInteractionEnabled(true);
        // Also runs the blocks that were waiting, although no confirmation was shown.
        setIsConfirmationPending(false);
        return;
    }
    std::shared_ptr<ui::Button> from, to;
    switch (operation) {
        case ZPTriageOperation::Read:
            from = markAsReadButton_, to = markAsUnreadButton_;
            break;
        case ZPTriageOperation::Unread:
            from = markAsUnreadButton_, to = markAsReadButton_;
            break;
        case ZPTriageOperation::Star:
            from = markAsStarButton_, to = markAsUnstarButton_;
            break;
        case ZPTriageOperation::Unstar:
            from = markAsUnstarButton_, to = markAsStarButton_;
            break;
        default:
            break;
    }
    // from stays null for every operation that is not one of the four toggles.
    if (!from) {
        displayTriageConfirmationAndFinishTriageOperation(operation);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    ZPMessageTriageHelper::animateTransitionFromButton(from, to, [this, alive, operation](bool) {
        if (!alive.lock() || !*alive.lock()) return;
        // An open card's panel has buttons of its own, which must follow the new state as well.
        if (cardSwipeController_->swipedCard()) cardSwipeController_->updateButtonImages();
        displayTriageConfirmationAndFinishTriageOperation(operation);
    });
}

// Fades the notice in, leaves it up for kConfirmationShown and finishes in endConfirmation, which
// unlocks the toolbar and lets the waiting blocks run.
void ZPCardSelectionsViewController::displayTriageConfirmationAndFinishTriageOperation(
    ZPTriageOperation operation) {
    // Made transparent before it is added, so that the fade starts from nothing.
    confirmationView_->setAlpha(0);
    // The notice stands in the toolbar's place: what the toolbar shows goes
    // while it is there, so no button shows through its text as it fades in
    // and out (nor where a frame of the fade is all that gets drawn).
    setToolbarContentShown(false);
    toolbarArea_->addSubview(confirmationView_);
    std::weak_ptr<bool> alive = alive_;
    // Both endings use this block. It tests the flag again because the screen can go during the
    // wait as well as during the fade in.
    auto gone = [this, alive] {
        if (alive.lock() && *alive.lock()) endConfirmation();
    };
    ui::View::animateWithDuration(
        kConfirmationFadeIn, [this] { confirmationView_->setAlpha(1); },
        [this, alive, operation, gone](bool) {
            if (!alive.lock() || !*alive.lock()) return;
            // After a removal the notice stays opaque until endConfirmation takes it away in one
            // step. After other operations it fades out once the same time has passed.
            if (removesMessages(operation)) {
                dispatch::Queue::main()->after(ui::secondsToDuration(kConfirmationShown), gone);
                return;
            }
            ui::View::animateWithDuration(
                kConfirmationFadeOut, kConfirmationShown, ui::AnimationOptionNone,
                [this] { confirmationView_->setAlpha(0); }, [gone](bool) { gone(); });
        });
}

void ZPCardSelectionsViewController::setToolbarContentShown(bool shown) {
    // Alpha is used rather than the hidden flag, because that flag records which button of each
    // pair is showing and would be lost. The confirmation view is left out, as its own alpha is
    // being animated.
    for (const auto& view : toolbarArea_->subviews())
        if (view != confirmationView_) view->setAlpha(shown ? 1 : 0);
}

void ZPCardSelectionsViewController::endConfirmation() {
    confirmationView_->removeFromSuperview();
    // A fade out leaves alpha at 0, so it is set back while the view is off the toolbar.
    confirmationView_->setAlpha(1);
    setToolbarContentShown(true);
    toolbarArea_->setUserInteractionEnabled(true);
    // Comes last, so that the waiting blocks find the toolbar visible and usable again.
    setIsConfirmationPending(false);
}

void ZPCardSelectionsViewController::setIsConfirmationPending(bool pending) {
    // Changes before the blocks run. A block that calls runWhenConfirmationIsFinished then has its
    // own block run at once, unless a new confirmation has begun meanwhile.
    confirmationPending_ = pending;
    if (pending) return;
    // Moved out first: a block may queue another for a later confirmation.
    auto thunks = std::move(thunksToRunAfterConfirmationFinishes_);
    // A vector that was moved from is valid but its content is unspecified; clear makes it empty
    // for certain.
    thunksToRunAfterConfirmationFinishes_.clear();
    for (auto& thunk : thunks) thunk();
}

// With no confirmation pending the block runs before this returns. Otherwise it waits for
// setIsConfirmationPending(false), which runs the blocks in the order they came. An empty function
// is dropped, since calling it would throw.
void ZPCardSelectionsViewController::runWhenConfirmationIsFinished(std::function<void()> block) {
    if (!block) return;
    if (confirmationPending_)
        thunksToRunAfterConfirmationFinishes_.push_back(std::move(block));
    else
        block();
}

// ---- the card's panel ----------------------------------------------------------------------------

void ZPCardSelectionsViewController::swipeViewDidDisappear() {
    // moveCard turns the recognizer off when a drag arrives while a panel is closing; this makes
    // cards draggable again.
    if (panGestureRecognizer_) panGestureRecognizer_->setEnabled(true);
}

void ZPCardSelectionsViewController::didClickAddMoreButtonWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    logMessageListAction("advancedTriageCardAddMore");
    // Adds directly on the main thread, without the background loop and its spinner, and without
    // reloading the table beneath the open panel.
    for (const auto& message : messages)
        if (message) addCardWithMessage(message);
    updateSelectionLabel();
}

void ZPCardSelectionsViewController::didClickUndoButtonWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    logMessageListAction("advancedTriageCardUndo");
    for (const auto& message : messages) removeCardWithMessage(message);
    updateSelectionLabel();
    // addCardWithMessage refreshes the panel's count by itself but removeCardWithMessage does not,
    // so it is done here.
    cardSwipeController_->updateMessageCount();
}

// Shows the confirmation of a single card's triage over its row, then settles the table.
// confirmationPending_ holds back waiting blocks, and rowConfirmationShowing_ keeps layout and
// deselection from reloading the table under the confirmation.
void ZPCardSelectionsViewController::cardSwipeDidFinishTriageOperation(
    ZPTriageOperation operation, const std::shared_ptr<ZPCardSelectionCell>& cell,
    const ui::ViewPtr& confirmationView) {
    PELLAM_UI_CHECK_MAIN("a card's triage done");
    setIsConfirmationPending(true);
    rowConfirmationShowing_ = true;
    const bool removing = removesMessages(operation);
    // The cell is hidden, not deleted, so that the row keeps its place until the confirmation has
    // faded.
    if (removing && cell) cell->setHidden(true);
    if (confirmationView) {
        // The cell's frame is in the table's coordinates and the view becomes the table's subview,
        // so it covers the row and scrolls with it.
        if (cell) confirmationView->setFrame(cell->frame());
        tableView_->addSubview(confirmationView);
    }
    std::weak_ptr<bool> alive = alive_;
    ui::View::animateWithDuration(
        kConfirmationFadeOut, kConfirmationShown, ui::AnimationOptionNone,
        [confirmationView] {
            if (confirmationView) confirmationView->setAlpha(0);
        },
        [this, alive, cell, confirmationView, removing](bool) {
            if (!alive.lock() || !*alive.lock()) return;
            if (confirmationView) {
                confirmationView->removeFromSuperview();
                // The fade left alpha at 0, and this lets the same view be shown again.
                confirmationView->setAlpha(1);
            }
            rowConfirmationShowing_ = false;
            if (removing) {
                // Looked up at the end of the fade, because rows may have moved since it began.
                // Without a cell or a path the table is reloaded instead.
                const auto path = cell ? tableView_->indexPathForCell(*cell) : std::nullopt;
                // The table may use this cell for another card, which must not come up hidden.
                if (cell) cell->setHidden(false);
                // A row is deleted only while the table's row count differs from the number of
                // cards. With 5 rows and 4 cards the row goes; with 4 and 4 the table has already
                // caught up or the card is still there, and a deletion would put them out of step,
                // so it reloads.
                if (path && tableView_->numberOfSections() > 0 &&
                    static_cast<int>(cards_.size()) != tableView_->numberOfRowsInSection(0))
                    tableView_->deleteRowsAtIndexPaths({*path}, ui::TableViewRowAnimation::Automatic);
                else
                    tableView_->reloadData();
            } else {
                updateButtonImages();
            }
            // Comes after the table is settled, since the waiting blocks may change the cards.
            setIsConfirmationPending(false);
        });
}

// ---- the table ------------------------------------------------------------------------------------

int ZPCardSelectionsViewController::numberOfRowsInSection(ui::TableView&, int) {
    // The table can ask for this as soon as its data source is set in viewDidLoad, before the
    // shadow views are made, hence the null test below.
    const int rows = static_cast<int>(cards_.size());
    // More cards than the table shows: the bottom edge's shadow says so.
    if (bottomShadowImageView_) {
        // Rows are 72 high. In a table 700 high, 9 cards make 648 and hide the shadow, while 10
        // make 720 and show it.
        if (rows * ZPCardSelectionCell::kRowHeight > tableView_->bounds().size.height)
            showShadow(*bottomShadowImageView_, false);
        else
            hideShadow(*bottomShadowImageView_, false);
    }
    return rows;
}

ui::TableViewCellPtr ZPCardSelectionsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                           ui::IndexPath indexPath) {
    auto reused = std::dynamic_pointer_cast<ZPCardSelectionCell>(
        table.dequeueReusableCellWithIdentifier(ZPCardSelectionCell::kReuseIdentifier));
    auto cell = reused ? reused : std::make_shared<ZPCardSelectionCell>();
    // A reused cell may have been hidden by cardSwipeDidFinishTriageOperation.
    cell->setHidden(false);
    cell->setCardSelectionCellDelegate(this);
    // During a card's confirmation cards_ can be shorter than the rows the table still has, so the
    // row is checked before cards_ is read.
    if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < cards_.size())
        cell->bindWithCardSelectionItem(cards_[static_cast<std::size_t>(indexPath.row)]);
    return cell;
}

std::optional<double> ZPCardSelectionsViewController::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    return ZPCardSelectionCell::kRowHeight;
}

void ZPCardSelectionsViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath) {
    cell.setBackgroundColor(ui::Color::white());
}

void ZPCardSelectionsViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= cards_.size()) return;
    // The demonstration uses the same panel and has to release it before the panel opens for the
    // tapped card.
    endSwipeDemonstration();
    cardSwipeController_->showSwipeCellForCellAtIndexPath(indexPath, table,
                                                          cards_[static_cast<std::size_t>(indexPath.row)]);
}

void ZPCardSelectionsViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (cardSwipeController_->swipedCard()) cardSwipeController_->removeSideSwipeViewAnimated(true);
}

bool ZPCardSelectionsViewController::scrollViewShouldScrollToTop(ui::ScrollView&) {
    // Scrolling to the top starts without a drag, so scrollViewWillBeginDragging does not close
    // the panel in this case.
    if (cardSwipeController_->swipedCard()) cardSwipeController_->removeSideSwipeViewAnimated(true);
    return true;
}

void ZPCardSelectionsViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // The top shadow shows as soon as the content has moved up at all, and the bottom one until
    // the end is reached. Content 720 high in a table 700 high hides the bottom shadow from y = 20
    // on; content shorter than the table gives a negative limit and hides it at y = 0.
    const double y = scrollView.contentOffset().y;
    if (y > 0)
        showShadow(*topShadowImageView_, true);
    else
        hideShadow(*topShadowImageView_, false);
    if (y >= scrollView.contentSize().height - scrollView.bounds().size.height)
        hideShadow(*bottomShadowImageView_, false);
    else
        showShadow(*bottomShadowImageView_, true);
}

void ZPCardSelectionsViewController::showShadow(ui::ImageView& shadow, bool animated) {
    // Scrolling calls this again and again, and a shadow that is already shown must not start a
    // new fade each time.
    if (!shadow.isHidden() && shadow.alpha() == 1) return;
    shadow.setHidden(false);
    if (!animated) {
        shadow.setAlpha(1);
        return;
    }
    ui::View::animateWithDuration(kShadowFade, [&shadow] { shadow.setAlpha(1); });
}

void ZPCardSelectionsViewController::hideShadow(ui::ImageView& shadow, bool animated) {
    if (shadow.isHidden()) return;
    if (!animated) {
        // Alpha goes to 0 along with hiding, so that the next animated showShadow fades in from
        // nothing.
        shadow.setAlpha(0);
        shadow.setHidden(true);
        return;
    }
    auto held = std::static_pointer_cast<ui::ImageView>(shadow.shared_from_this());
    ui::View::animateWithDuration(
        kShadowFade, [held] { held->setAlpha(0); },
        [held](bool finished) {
            if (finished) held->setHidden(true);
        });
}

// ---- the card pan ---------------------------------------------------------------------------------

bool ZPCardSelectionsViewController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // Other recognizers that ask this delegate are not held back.
    if (&recognizer != panGestureRecognizer_.get()) return true;
    if (cardSwipeController_->swipeManager().sideSwipeState() == ZPSideSwipeState::Open) {
        if (auto* open = cardSwipeController_->cardSwipeCell().get()) {
            const ui::Point point = recognizer.locationInView(open);
            if (open->pointInside(point, nullptr)) {
                // A touch on the open card closes it and goes no further.
                cardSwipeController_->removeSideSwipeViewAnimated(false);
                return false;
            }
        }
    }
    const ui::Point translation = panGestureRecognizer_->translationInView(tableView_.get());
    // Only a mostly sideways drag moves a card: 12 across and 5 down begins, while 5 across and 12
    // down, or 8 and 8, is left to the table.
    return std::fabs(translation.x) > std::fabs(translation.y);
}

// Called as the pan proceeds. It finds the cell and the card the drag belongs to, names the card
// to the swipe controller when the drag starts, and passes each movement on to swipe.
void ZPCardSelectionsViewController::moveCard(ui::PanGestureRecognizer& recognizer) {
    auto& manager = cardSwipeController_->swipeManager();
    if (manager.sideSwipeState() == ZPSideSwipeState::Closing) {
        // Disabling the recognizer ends this drag, and swipeViewDidDisappear enables it again once
        // the panel is gone.
        recognizer.setEnabled(false);
        return;
    }
    if (manager.sideSwipeState() == ZPSideSwipeState::Open)
        cardSwipeController_->removeSideSwipeViewAnimated(false);
    ui::TableView& table = *tableView_;
    const ui::Point touch = recognizer.locationInView(&table);
    // The row is looked up at the middle of the table, so the finger's height alone decides and
    // its distance from the side plays no part.
    auto path = table.indexPathForRowAtPoint({table.bounds().size.width / 2, touch.y});
    auto* under = path ? dynamic_cast<ZPCardSelectionCell*>(table.cellForRowAtIndexPath(*path)) : nullptr;
    std::shared_ptr<ZPCardSelectionCell> cell =
        under ? std::static_pointer_cast<ZPCardSelectionCell>(under->shared_from_this()) : nullptr;
    // Read after the open panel was closed above, because closing it can change the state.
    const bool tracking = manager.sideSwipeState() == ZPSideSwipeState::Tracking;
    // A finger that wanders onto another card keeps moving the card it took.
    if (const auto& tracked = cardSwipeController_->cardSwipeCell(); tracked && tracking && tracked != cell) {
        cell = tracked;
        path = table.indexPathForCell(*tracked);
    }
    // A touch below the last row, or on a row that cards_ no longer has, moves nothing.
    if (!cell || !path || path->row < 0 || static_cast<std::size_t>(path->row) >= cards_.size()) return;
    // Set only before tracking begins. While the drag goes on the card stays the one first taken,
    // even if the finger is over another row.
    if (!tracking) cardSwipeController_->setCardSwiped(cards_[static_cast<std::size_t>(path->row)]);
    const ui::Point translation = recognizer.translationInView(&table);
    cardSwipeController_->swipe(recognizer, cell, *path, table, translation,
                                recognizer.velocityInView(&table));
    // Sliding right, the card hides what lies left of the panel's count,
    // which shows there.
    if (translation.x > 0) {
        const auto& countLabel = cardSwipeController_->messageCountLabel();
        // Without a label the width is 0. The mask then starts at -20 and is 20 wider than the
        // cell, so nothing is cut away.
        const ui::Size label = countLabel ? countLabel->frame().size : ui::Size{};
        const double width = cell->frame().size.width;
        auto mask = std::make_shared<ui::Layer>();
        // Only what lies under the mask's frame is drawn. With a label 60 wide and a cell 728 wide
        // the mask starts at 40 and is 688 wide, so it ends at the cell's right edge and the left
        // 40 are cut away.
        mask->setFrame({label.width - 20, 0, width - label.width + 20, cell->frame().size.height});
        // A mask layer works by its alpha alone, so black is never seen and any opaque colour
        // would do.
        mask->setBackgroundColor(ui::Color::black());
        cell->layer().setMask(mask);
    }
}

}  // namespace pellam
