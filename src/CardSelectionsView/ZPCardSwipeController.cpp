/*
 * Runs the panel under a swiped card: places it in the table beneath the card, pops its triage
 * buttons out as the card's edge passes them, and offers the sender's other messages of the
 * folder. A swipe goes through the swipe manager, which calls back to place the panel;
 * setCardSwiped then fills in the card's data. A button tap goes through the toolbar actions,
 * which ask here for the messages and report back before and after the operation. A saved
 * operation ends with a confirmation faded in over the panel, after which the panel closes and the
 * delegate takes the confirmation over. Main thread only.
 */
#include "CardSelectionsView/ZPCardSwipeController.h"

#include <algorithm>
#include <utility>

#include "Common/TextUtilities.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "Toolbars/ZPTriageListScreen.h"
#include "Toolbars/ZPTriagingManager.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TableView.h"

namespace pellam {

namespace {

constexpr const char* kStringUndo = "kStringUndo";
constexpr const char* kAddMoreTextForMultipleSelection = "kAddMoreTextForMultipleSelection";

// The edge of the card counts this far inside the count label.
constexpr double kCountLabelOverlap = 20;
constexpr double kPopOutDuration = 0.1;
constexpr double kPopOutFromScale = 0.1;
// Must stay below 1: popOutAnimate ignores a scale of 1 or more, so a button dragged fully out is
// recognised just short of it.
constexpr double kFullyPoppedScale = 0.99;
constexpr double kConfirmationFadeDuration = 0.2;
// A button with this tag is already out and isn't animated again;
// resetAnimationStateForToolbarButtons sets the tag back to 0.
constexpr int kPoppedTag = 1;
constexpr const char* kPopOutAnimationKey = "popOut";

constexpr ui::Size kButtonSize{44, 44};
// The width also enters the pop-out sums: with the overlap of 20, the count reaches 44 points
// beyond the card's edge.
constexpr ui::Size kCountLabelSize{64, ZPCardSelectionCell::kRowHeight};
constexpr ui::Rect kAddMoreButtonFrame{85, 6, 40, 36};
constexpr double kOfferLabelHeight = 28;

// The stretch of the row holding the triage buttons, one slice for each of the five slots. It ends
// at 424 in portrait (122.96 + 301.04) and at 632 in landscape (347.6 + 284.4).
struct Zones {
    ZPCardSwipeController::Zone portrait{122.96, 301.04};
    ZPCardSwipeController::Zone landscape{347.6, 284.4};
};

// Shared by every panel: all cards of the process swipe over the same zone.
// Main thread only.
ZPCardSwipeController::Zone& sharedZone() {
    // Portrait stands only until the first panel is built, as the constructor computes the zone
    // for the actual orientation.
    static ZPCardSwipeController::Zone zone = Zones{}.portrait;
    return zone;
}

// The action lives inside the button's handler. The actions passed in this code capture the panel
// as a plain pointer, so a button must not take taps after its panel is gone.
std::shared_ptr<ui::Button> buttonWithImage(const char* imageName, std::function<void()> action) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setImage(ui::Image::imageNamed(imageName), ui::ControlStateNormal);
    button->setFrame({{0, 0}, kButtonSize});
    button->addTarget(nullptr, imageName, ui::ControlEventTouchUpInside,
                      [action = std::move(action)](ui::Control&) { action(); });
    return button;
}

std::shared_ptr<ui::Label> makeLabel(ui::Font font, ui::TextAlignment alignment) {
    auto label = std::make_shared<ui::Label>(ui::Rect{});
    label->setFont(std::move(font));
    label->setTextColor(ui::Color::rgba8(110, 50, 157));
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(alignment);
    return label;
}

// Codes 0 to 3 are the trash, spam, unspam and move slots of triagingOperationButtonMap_. The
// toggles, 4 to 7, and negative codes answer false.
bool isRemovingCode(ZPTriageOperation operation) {
    const int code = static_cast<int>(operation);
    return code >= 0 && code <= 3;
}

}  // namespace

// ---- the zone ------------------------------------------------------------------------------

ZPCardSwipeController::Zone ZPCardSwipeController::zone() {
    return sharedZone();
}

// Changes the zone for every panel at once but moves no button. A panel whose buttons are already
// placed needs placeTriageButtons afterwards, or its buttons pop out away from the slices they
// stand on.
void ZPCardSwipeController::computeButtonIndexsForPopOutAnimation() {
    PELLAM_UI_CHECK_MAIN("the card swipe zone");
    const bool landscape = ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation());
    sharedZone() = landscape ? Zones{}.landscape : Zones{}.portrait;
}

// ---- creation -------------------------------------------------------------------------------

ZPCardSwipeController::ZPCardSwipeController(CardSwipeDelegate& delegate) : delegate_(delegate) {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    // Comes first, as everything below uses the views, and the button map copies the button
    // pointers.
    buildViews();
    undoAddMoreButton_->setHidden(true);
    moreMessageLabel_->setHidden(true);
    undoLabel_->setHidden(true);
    undoLabel_->setText(localized(kStringUndo));
    swipeManager_ = std::make_unique<ZPSwipeManager>(*this, kBounce);
    toolbarActions_ = std::make_shared<ZPToolbarActions>(this);
    confirmationViewPending_ = false;
    // The zone has to be known before placeTriageButtons, which spreads the buttons over it.
    computeButtonIndexsForPopOutAnimation();
    // The index is the numeric code of ZPTriageOperation, so this order and the enum must change
    // together; otherwise buttonForOperation pulses and swaps the wrong button.
    triagingOperationButtonMap_ = {trashButton_,        spamButton_,        unspamButton_,
                                   moveToFolderButton_, markAsReadButton_,  markAsUnreadButton_,
                                   markAsStarButton_,   markAsUnstarButton_};
    placeTriageButtons();
}

ZPCardSwipeController::~ZPCardSwipeController() {
    // An operation still under way finishes without telling anyone.
    toolbarActions_->setToolbarUtilityDelegate(nullptr);
    // The cell belongs to the table and can outlive the panel, so the mask of the swipe must not
    // stay on it.
    if (cardSwipeCell_) cardSwipeCell_->layer().setMask(nullptr);
    messageCountLabel_->removeFromSuperview();
    // The table would otherwise keep the panel's view on screen, with buttons whose actions point
    // at a destroyed controller.
    cardSwipeView_->removeFromSuperview();
}

// Creates the views once; later calls only move, relabel, show or hide them. The width of 768 is a
// starting value, replaced by the row's size in addSwipeViewTo.
void ZPCardSwipeController::buildViews() {
    cardSwipeView_ = std::make_shared<ui::View>(ui::Rect{{0, 0}, {768, ZPCardSelectionCell::kRowHeight}});
    cardSwipeView_->setBackgroundColor(ui::Color::rgba8(236, 233, 241));
    cardSwipeView_->setAutoresizingMask(ui::FlexibleWidth);

    markAsStarButton_ = buttonWithImage("generic-icn-mark-as-star", [this] { markAsStarButtonClicked(); });
    markAsUnstarButton_ =
        buttonWithImage("generic-icn-mark-as-unstar", [this] { markAsUnstarButtonClicked(); });
    markAsReadButton_ = buttonWithImage("generic-icn-mark-as-read", [this] { markAsReadButtonClicked(); });
    markAsUnreadButton_ =
        buttonWithImage("generic-icn-mark-as-unread", [this] { markAsUnreadButtonClicked(); });
    spamButton_ = buttonWithImage("generic-icn-mark-as-spam", [this] { spamButtonClicked(); });
    unspamButton_ = buttonWithImage("generic-icn-mark-as-unspam", [this] { unspamButtonClicked(); });
    moveToFolderButton_ =
        buttonWithImage("generic-icn-move-to-folder", [this] { moveToFolderButtonClicked(); });
    trashButton_ = buttonWithImage("generic-icn-delete", [this] { trashButtonClicked(); });
    for (const auto& button : {markAsStarButton_, markAsUnstarButton_, markAsReadButton_, markAsUnreadButton_,
                               spamButton_, unspamButton_, moveToFolderButton_, trashButton_})
        cardSwipeView_->addSubview(button);
    // One button of each pair shows at a time, since both stand on the same spot.
    // updateButtonImages picks the right one once a card is known.
    markAsUnstarButton_->setHidden(true);
    markAsUnreadButton_->setHidden(true);
    unspamButton_->setHidden(true);

    addMoreButton_ = buttonWithImage("icn-card-add-more", [this] { selectMoreMessages(); });
    addMoreButton_->setFrame(kAddMoreButtonFrame);
    undoAddMoreButton_ = buttonWithImage("icn-card-undo", [this] { undoSelectMoreMessages(); });
    undoAddMoreButton_->setFrame(kAddMoreButtonFrame);
    moreMessageLabel_ = makeLabel(ui::Font::systemFontOfSize(12), ui::TextAlignment::Center);
    moreMessageLabel_->setNumberOfLines(2);
    undoLabel_ = makeLabel(ui::Font::systemFontOfSize(12), ui::TextAlignment::Center);
    // Only the height counts here: layoutSwipeViewAccordingToOrientation reads it back and
    // supplies position and width. Until that has run, both labels are zero points wide.
    for (const auto& label : {moreMessageLabel_, undoLabel_})
        label->setFrame({{0, 0}, {0, kOfferLabelHeight}});
    // The element type is spelled out because buttons and labels are different pointer types, from
    // which no common list type could be deduced.
    for (const ui::ViewPtr& view : std::initializer_list<ui::ViewPtr>{addMoreButton_, undoAddMoreButton_,
                                                                      moreMessageLabel_, undoLabel_})
        cardSwipeView_->addSubview(view);

    // Not a subview of the panel: addSwipeViewTo puts it into the table above the card. That is
    // why closing and destroying the panel remove it separately.
    messageCountLabel_ = makeLabel(ui::Font::boldSystemFontOfSize(24), ui::TextAlignment::Center);
    messageCountLabel_->setFrame({{0, 0}, kCountLabelSize});

    confirmationView_ = std::make_shared<ui::View>(ui::Rect{});
    confirmationView_->setAutoresizingMask(ui::FlexibleWidth);
    confirmationCountLabel_ = makeLabel(ui::Font::boldSystemFontOfSize(24), ui::TextAlignment::Center);
    // Dark: the confirmation colours are light (white on the toggles'
    // yellow read at 1.6:1).
    confirmationCountLabel_->setTextColor(ui::Color::rgba8(17, 17, 17));
    confirmationCountLabel_->setFrame({{0, 0}, kCountLabelSize});
    confirmationMessageLabel_ = makeLabel(ui::Font::systemFontOfSize(17), ui::TextAlignment::Left);
    confirmationMessageLabel_->setTextColor(ui::Color::rgba8(17, 17, 17));
    // The text starts 8 points to the right of the count, at x 72 (64 + 8).
    confirmationMessageLabel_->setFrame({kCountLabelSize.width + 8, 0, 0, kCountLabelSize.height});
    confirmationMessageLabel_->setAutoresizingMask(ui::FlexibleWidth);
    confirmationView_->addSubview(confirmationCountLabel_);
    confirmationView_->addSubview(confirmationMessageLabel_);
}

// The buttons stand over the slices of the zone, so each pops out as the
// card's edge passes it.
void ZPCardSwipeController::placeTriageButtons() {
    const Zone z = zone();
    const double height = cardSwipeView_->bounds().size.height;
    // A panel without a height yet is treated as one row high, so the buttons are still centred
    // vertically.
    const double y = (height > 0 ? height : ZPCardSelectionCell::kRowHeight) / 2;
    // The order must match slotButton, which the pop-out code uses to find the button of a slice.
    // Both buttons of a pair get the same centre, so swapping them is purely a matter of hiding
    // one.
    const std::vector<std::vector<ui::Button*>> slots{
        {markAsStarButton_.get(), markAsUnstarButton_.get()},
        {markAsReadButton_.get(), markAsUnreadButton_.get()},
        {spamButton_.get(), unspamButton_.get()},
        {moveToFolderButton_.get()},
        {trashButton_.get()},
    };
    // Each button is centred on its slice: slot 0 half a step into the zone, slot 4 four and a
    // half steps in.
    for (std::size_t k = 0; k < slots.size(); ++k)
        for (ui::Button* button : slots[k])
            button->setCenter({z.start + (static_cast<double>(k) + 0.5) * z.step(), y});
}

// Gives null for a code outside the map, so callers have to test the result before using it.
std::shared_ptr<ui::Button> ZPCardSwipeController::buttonForOperation(ZPTriageOperation operation) const {
    const int code = static_cast<int>(operation);
    if (code < 0 || code >= static_cast<int>(triagingOperationButtonMap_.size())) return nullptr;
    return triagingOperationButtonMap_[static_cast<std::size_t>(code)];
}

// Gives the button a slot currently shows, so the answer changes when updateButtonImages swaps a
// pair. Slot 4 and any number not listed give the trash button.
ui::Button& ZPCardSwipeController::slotButton(int slot) const {
    switch (slot) {
        case 0:
            return markAsStarButton_->isHidden() ? *markAsUnstarButton_ : *markAsStarButton_;
        case 1:
            return markAsReadButton_->isHidden() ? *markAsUnreadButton_ : *markAsReadButton_;
        case 2:
            return spamButton_->isHidden() ? *unspamButton_ : *spamButton_;
        case 3:
            return *moveToFolderButton_;
        default:
            return *trashButton_;
    }
}

// ---- the card ---------------------------------------------------------------------------------

void ZPCardSwipeController::setCardSwiped(const ZPCardSelectionItemPtr& card) {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    // The last confirmation was handed to the delegate and may still sit over another row, so it
    // is taken from wherever it is now.
    confirmationView_->removeFromSuperview();
    confirmationViewPending_ = false;
    swipedCard_ = card;
    addedMoreMessages_ = false;
    updateMoreMessagesFromSameSender();
    undoAddMoreButton_->setHidden(true);
    undoLabel_->setHidden(true);
    const bool more = !moreMessages_.empty();
    moreMessageLabel_->setHidden(!more);
    addMoreButton_->setHidden(!more);
    moreMessageLabel_->setText(stringWithCountFormat(localized(kAddMoreTextForMultipleSelection),
                                                     static_cast<long long>(moreMessages_.size())));
    updateMessageCount();
    updateButtonImages();
}

// Collects what the add button offers: the folder's messages from the sender of the card's last
// message, less those already on the card. If the folder holds 7 from that sender and 3 are on the
// card, 4 are offered. Without a card, a folder or an address the offer stays empty.
void ZPCardSwipeController::updateMoreMessagesFromSameSender() {
    moreMessages_.clear();
    if (!swipedCard_) return;
    const auto& last = swipedCard_->lastMessage();
    const auto folder = last ? last->folder() : nullptr;
    const auto sender = last ? last->sender() : nullptr;
    const std::string email = sender ? sender->email().value_or("") : "";
    // A sender without an address is no one sender: the folder's other
    // addressless messages are not theirs to offer.
    if (!folder || email.empty()) return;
    auto found = folder->zp_messagesWithSender(email);
    for (const auto& own : swipedCard_->messages()) {
        // Compared by object ID rather than by pointer, so two objects standing for the same
        // stored message still match.
        const auto match = std::find_if(found.begin(), found.end(), [&](const std::shared_ptr<ZPMessage>& m) {
            return m->objectID() == own->objectID();
        });
        if (match == found.end()) {
            LOG_WARN(
                "Warning: The following message was not matched with the cards while selecting more... {}",
                own->mid().value_or(""));
            // A card message the folder search did not return takes nothing off the offer; the
            // rest are still matched.
            continue;
        }
        found.erase(match);
    }
    moreMessages_ = std::move(found);
}

void ZPCardSwipeController::updateMessageCount() {
    messageCountLabel_->setText(swipedCard_ ? std::to_string(swipedCard_->count()) : "");
}

// Names the folder that decides between spam and unspam. In the search folder the message's srcFid
// is used in place of the folder's own id, so a message found by search is judged by that id.
std::string ZPCardSwipeController::folderIDForButtons() const {
    const auto& last = swipedCard_ ? swipedCard_->lastMessage() : nullptr;
    const auto folder = last ? last->folder() : nullptr;
    if (!folder) return {};
    const std::string fid = folder->fid().value_or("");
    return fid == kSearchFolderID ? last->srcFid().value_or("") : fid;
}

// Shows one button of each pair. The card answers for its messages as a whole, so this has to run
// again whenever messages are added to it or taken off.
void ZPCardSwipeController::updateButtonImages() {
    if (!swipedCard_) return;
    const bool star = swipedCard_->shouldMarkAsStar();
    markAsStarButton_->setHidden(!star);
    markAsUnstarButton_->setHidden(star);
    const bool read = swipedCard_->shouldMarkAsRead();
    markAsReadButton_->setHidden(!read);
    markAsUnreadButton_->setHidden(read);
    const bool spamFolder = folderIDForButtons() == kSpamFolderID;
    spamButton_->setHidden(spamFolder);
    unspamButton_->setHidden(!spamFolder);
}

// Move and spam are switched together by one rule; the trash, unspam, star and read buttons keep
// their state.
void ZPCardSwipeController::updateButtonStateWithFolderID(const std::string& folderID) {
    const bool enabled = ZPMessageTriageHelper::shouldEnableMoveToFolderButtonForFolderID(folderID);
    moveToFolderButton_->setEnabled(enabled);
    spamButton_->setEnabled(enabled);
}

// ---- the swipe --------------------------------------------------------------------------------

void ZPCardSwipeController::swipe(ui::GestureRecognizer& recognizer,
                                  const std::shared_ptr<ZPCardSelectionCell>& cell, ui::IndexPath indexPath,
                                  ui::TableView& table, ui::Point translation, ui::Point velocity) {
    if (!cell) return;
    swipeManager_->swipe(recognizer, *cell, indexPath, table, translation, velocity, kTranslationThreshold);
}

// The buttons are reset before the manager takes the panel away, so the next swipe finds them
// untagged and at full size.
void ZPCardSwipeController::removeSideSwipeViewAnimated(bool animated) {
    resetAnimationStateForToolbarButtons();
    swipeManager_->removeSwipeViewAnimated(animated);
}

// Opens the panel without a drag, as if the card had been swiped to the left. Does nothing more
// when the table has no cell for the row, though a panel already open has been closed by then.
void ZPCardSwipeController::showSwipeCellForCellAtIndexPath(ui::IndexPath indexPath, ui::TableView& table,
                                                            const ZPCardSelectionItemPtr& card) {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    if (cardSwipeCell_) removeSideSwipeViewAnimated(false);
    ui::TableViewCell* cell = table.cellForRowAtIndexPath(indexPath);
    if (!cell) return;
    // The shift of -1 merely selects the leftward branch. On a row 768 wide it leaves the card's
    // right edge at 767, far beyond the portrait zone's end at 424, so no button pops out yet.
    addSwipeViewTo(*cell, indexPath, table, {-1, 0}, {0, 0});
    swipeManager_->showSwipeViewFromRightForCell(*cell);
    // Has to follow the closing of the earlier panel, because swipeViewWillDisappear forgets the
    // swiped card.
    setCardSwiped(card);
}

// Called for the start of a swipe. The layers from bottom to top are panel, card and count label,
// so the card uncovers the buttons as it slides while the count stays readable above it.
void ZPCardSwipeController::addSwipeViewTo(ui::TableViewCell& cell, ui::IndexPath, ui::TableView& table,
                                           ui::Point translation, ui::Point velocity) {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    table.insertSubviewBelowSubview(cardSwipeView_, &cell);
    // Set before the pop-out calls at the end, which return at once without a cell. A cell of
    // another class gives null here.
    cardSwipeCell_ = std::dynamic_pointer_cast<ZPCardSelectionCell>(cell.shared_from_this());

    const ui::Rect row = cell.frame();
    cardSwipeView_->setFrame({{0, row.origin.y}, row.size});
    // After the frame, because the buttons' vertical centre is taken from the panel's height.
    placeTriageButtons();
    cell.setFrame({{translation.x, row.origin.y}, row.size});

    table.insertSubviewAboveSubview(messageCountLabel_, &cell);
    messageCountLabel_->setFrame({{0, row.origin.y}, messageCountLabel_->frame().size});

    // The leftward method expects a positive speed as well, so the sign of the velocity is turned
    // there. A translation of exactly 0 counts as leftward.
    if (translation.x > 0)
        animateToolbarButtonsRightWithVelocity(velocity.x);
    else
        animateToolbarButtonsLeftWithVelocity(-velocity.x);
}

// The card has come to rest, so buttons the drag passed too quickly or never reached pop out now.
// Those already tagged are only set to full size, without a second animation.
void ZPCardSwipeController::swipeDidAppearForCell(ui::TableViewCell& cell) {
    logMessageListAction("advancedTriageCardSwiped");
    for (const auto& button : {markAsStarButton_, markAsUnstarButton_, markAsUnreadButton_, markAsReadButton_,
                               unspamButton_, spamButton_, moveToFolderButton_, trashButton_})
        popOutView(*button);
    if (auto* card = dynamic_cast<ZPCardSelectionCell*>(&cell)) delegate_.swipeDidAppearForCell(*card);
}

// Returns the panel to its closed state. The delegate is called last, when the cell and the card
// are already forgotten, so from there the panel looks closed and messagesToTriage gives nothing.
void ZPCardSwipeController::swipeViewWillDisappear() {
    resetAnimationStateForToolbarButtons();
    messageCountLabel_->removeFromSuperview();
    if (cardSwipeCell_) cardSwipeCell_->layer().setMask(nullptr);
    cardSwipeCell_.reset();
    swipedCard_.reset();
    cardSwipeView_->removeFromSuperview();
    logMessageListAction("advancedTriageCardSwipeRemoved");
    delegate_.swipeViewDidDisappear();
}

// ---- popping the buttons out ------------------------------------------------------------------

void ZPCardSwipeController::animateToolbarButtonsRightWithVelocity(double velocity) {
    if (!cardSwipeCell_) return;
    const Zone z = zone();
    const double x = cardSwipeCell_->frame().origin.x;
    if (!(x > z.start)) return;
    const double p = x + messageCountLabel_->frame().size.width - kCountLabelOverlap;
    const bool fast = velocity > kFastVelocity;
    for (int k = 0; k < 5; ++k) {
        const double low = z.start + k * z.step();
        // The last slice ends at the zone's own end, so rounding in the added steps can't shift
        // it.
        const double high = k == 4 ? z.start + z.width : low + z.step();
        // Both bounds are exclusive: an edge exactly between two slices scales neither button.
        if (!(p > low && p < high)) continue;
        popOutAnimate(slotButton(k), (p - low) / z.step());
        // A fast drag can leave a slice before its button reached 0.99, so the button just passed
        // is finished from whatever scale it had.
        if (fast && k >= 1) popOutFromPartialState(slotButton(k - 1));
    }
    // The slot at the far end pops out as well, even when the edge was in none of the slices.
    if (fast) popOutFromPartialState(slotButton(4));
}

// The mirror of the rightward method: the card's right side crosses the slices from slot 4 down to
// slot 0. The scale is measured from the slice's right end, so a quarter of a step after entering
// from the right it is 0.25. A fast drag finishes slot k + 1, the one just passed, and slot 0 at
// the far end.
void ZPCardSwipeController::animateToolbarButtonsLeftWithVelocity(double velocity) {
    if (!cardSwipeCell_) return;
    const Zone z = zone();
    const ui::Rect frame = cardSwipeCell_->frame();
    const double countWidth = messageCountLabel_->frame().size.width;
    if (!(frame.origin.x + frame.size.width + countWidth - kCountLabelOverlap > z.start)) return;
    // The count label's overhang is part of the test above but not of this edge. A card 768 wide
    // moved by -400 gives 368, which is 56 short of the portrait zone's end at 424.
    const double p = frame.origin.x + frame.size.width;
    const bool fast = velocity > kFastVelocity;
    for (int k = 0; k < 5; ++k) {
        const double low = z.start + k * z.step();
        const double high = z.start + (k + 1) * z.step();
        if (!(p > low && p < high)) continue;
        popOutAnimate(slotButton(k), (high - p) / z.step());
        if (fast && k <= 3) popOutFromPartialState(slotButton(k + 1));
    }
    if (fast) popOutFromPartialState(slotButton(0));
}

void ZPCardSwipeController::popOutAnimate(ui::Button& button, double scale) {
    // Scales from 0 down and from 1 up are ignored, leaving the button as it was; a scale of 0
    // would make it vanish.
    if (!(scale > 0 && scale < 1)) return;
    // A growing button may overlap its neighbours, so it is raised above them.
    if (auto* panel = button.superview()) panel->bringSubviewToFront(&button);
    button.setTransform(ui::AffineTransform::makeScale(scale, scale));
    if (scale >= kFullyPoppedScale) button.setTag(kPoppedTag);
}

void ZPCardSwipeController::popOutFromPartialState(ui::Button& button) {
    // Read before the reset on the next line, or the animation would start at full size and show
    // nothing.
    const ui::AffineTransform from = button.layer().transform();
    button.setTransform(ui::AffineTransform::identity());
    if (button.tag() == kPoppedTag) return;
    ui::LayerAnimation animation;
    animation.keyPath = "transform";
    animation.fromValue = from;
    animation.toValue = ui::AffineTransform::identity();
    animation.duration = kPopOutDuration;
    button.layer().addAnimation(std::move(animation), kPopOutAnimationKey);
    button.setTag(kPoppedTag);
}

// Pops a button out from a tenth of its size, whatever scale the drag left it at;
// popOutFromPartialState carries on from the current scale instead.
void ZPCardSwipeController::popOutView(ui::Button& button) {
    button.setTransform(ui::AffineTransform::identity());
    if (button.tag() == kPoppedTag) return;
    ui::LayerAnimation animation;
    animation.keyPath = "transform";
    animation.fromValue = ui::AffineTransform::makeScale(kPopOutFromScale, kPopOutFromScale);
    animation.toValue = ui::AffineTransform::identity();
    animation.duration = kPopOutDuration;
    button.layer().addAnimation(std::move(animation), kPopOutAnimationKey);
    button.setTag(kPoppedTag);
}

// Works through slotButton, so it concerns the buttons the five slots show at this moment.
void ZPCardSwipeController::resetAnimationStateForToolbarButtons() {
    for (int slot = 0; slot < 5; ++slot) {
        ui::Button& button = slotButton(slot);
        button.setTag(0);
        button.setTransform(ui::AffineTransform::identity());
    }
}

// ---- adding the sender's other messages ----------------------------------------------------

void ZPCardSwipeController::selectMoreMessages() {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    if (!swipedCard_ || moreMessages_.empty() || addedMoreMessages_) return;
    // Set before the list and the delegate are called, so a repeated tap, or a call coming back
    // from them, adds nothing twice.
    addedMoreMessages_ = true;
    moreMessageLabel_->setHidden(true);
    addMoreButton_->setHidden(true);
    undoAddMoreButton_->setHidden(false);
    undoLabel_->setHidden(false);
    // Computed before the delegate is told, while the card's count is still without the additions:
    // 3 on the card and 4 offered show 7.
    messageCountLabel_->setText(std::to_string(swipedCard_->count() + moreMessages_.size()));
    if (auto list = ZPTriageListScreen::shared())
        list->addMessagesToSelectedListOfEditMessages(moreMessages_);
    delegate_.didClickAddMoreButtonWithMessages(moreMessages_);
    // The card now stands for more messages, so both its cell and the choice between star and
    // unstar or read and unread may be out of date.
    if (cardSwipeCell_) cardSwipeCell_->rebindCardSelectionItem();
    updateButtonImages();
}

void ZPCardSwipeController::undoSelectMoreMessages() {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    if (!swipedCard_ || !addedMoreMessages_) return;
    addedMoreMessages_ = false;
    // Told before updateMessageCount, which reads the card's own count; the messages have to be
    // off the card by then for the old number to return.
    delegate_.didClickUndoButtonWithMessages(moreMessages_);
    moreMessageLabel_->setHidden(false);
    addMoreButton_->setHidden(false);
    undoAddMoreButton_->setHidden(true);
    undoLabel_->setHidden(true);
    updateMessageCount();
    if (auto list = ZPTriageListScreen::shared())
        list->removeMessagesFromSelectedListOfEditMessages(moreMessages_);
    if (cardSwipeCell_) cardSwipeCell_->rebindCardSelectionItem();
    updateButtonImages();
}

// ---- layout -------------------------------------------------------------------------------------

void ZPCardSwipeController::layoutSwipeViewAccordingToOrientation(ui::InterfaceOrientation orientation) {
    const bool landscape = ui::isLandscape(orientation);
    for (const auto& label : {moreMessageLabel_, undoLabel_}) {
        const double height = label->frame().size.height;
        label->setFrame(landscape ? ui::Rect{130, 24, 96, height} : ui::Rect{70, 43, 70, height});
        label->setTextAlignment(landscape ? ui::TextAlignment::Left : ui::TextAlignment::Center);
    }
    // Only the vertical position depends on the orientation; the horizontal position and the size
    // are carried over from the current frame.
    const ui::Rect addMore = addMoreButton_->frame();
    const double y = landscape ? 13 : 6;
    for (const auto& button : {addMoreButton_, undoAddMoreButton_})
        button->setFrame({addMore.origin.x, y, addMore.size.width, addMore.size.height});
    placeTriageButtons();
}

// ---- the confirmation ---------------------------------------------------------------------------

void ZPCardSwipeController::setIsConfirmationViewPending(bool pending) {
    confirmationViewPending_ = pending;
    // Only the start is passed on. Whoever sets false has to see that the delegate learns of the
    // end, either directly or by handing it the finished confirmation.
    if (pending) delegate_.setIsConfirmationPending(true);
}

// ---- the panel's actions --------------------------------------------------------------------------

void ZPCardSwipeController::startPulse(ui::Button& button) {
    ZPMessageTriageHelper::startAnimatingButton(button);
}

void ZPCardSwipeController::stopPulse(ZPTriageOperation operation) {
    // Removes every animation on the button's layer, a pop-out still running included.
    if (auto button = buttonForOperation(operation)) button->layer().removeAllAnimations();
}

// The star and read toggles pulse from the tap on. Trash, spam, unspam and move pulse only from
// willFinishTriagingOperation, when the operation is really going ahead.
void ZPCardSwipeController::markAsStarButtonClicked() {
    logMessageListEventWithAction("CardSwipeMarkStar", "MarkStar");
    startPulse(*markAsStarButton_);
    toolbarActions_->changeSelectedMessagesFlagState();
}

void ZPCardSwipeController::markAsUnstarButtonClicked() {
    logMessageListEventWithAction("CardSwipeMarkStar", "MarkStar");
    startPulse(*markAsUnstarButton_);
    toolbarActions_->changeSelectedMessagesFlagState();
}

void ZPCardSwipeController::markAsReadButtonClicked() {
    logMessageListEventWithAction("CardSwipeMarkRead", "MarkRead");
    startPulse(*markAsReadButton_);
    toolbarActions_->markMessageUnreadOrRead();
}

void ZPCardSwipeController::markAsUnreadButtonClicked() {
    logMessageListEventWithAction("CardSwipeMarkRead", "MarkRead");
    startPulse(*markAsUnreadButton_);
    toolbarActions_->markMessageUnreadOrRead();
}

void ZPCardSwipeController::spamButtonClicked() {
    logMessageListEventWithAction("CardSwipeSpam", "Spam");
    toolbarActions_->toolbarActionSpamButtonClicked();
}

void ZPCardSwipeController::unspamButtonClicked() {
    logMessageListEventWithAction("CardSwipeUnspam", "Unspam");
    toolbarActions_->toolbarActionUnspamButtonClicked();
}

void ZPCardSwipeController::moveToFolderButtonClicked() {
    logMessageListEventWithAction("CardSwipeMove", "Move");
    toolbarActions_->toolbarActionMoveToFolderButtonClicked();
}

void ZPCardSwipeController::trashButtonClicked() {
    logMessageListEventWithAction("CardSwipeDelete", "Delete");
    toolbarActions_->toolbarActionTrashButtonClicked();
}

void ZPCardSwipeController::logMessageListAction(const std::string& event) {
    app::ZPTracker::sharedInstance().logMessageListAction(event);
}

void ZPCardSwipeController::logMessageListEventWithAction(const std::string& event,
                                                          const std::string& action) {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction(event, action);
}

// ---- ToolbarUtilityDelegate --------------------------------------------------------------------------

ZPTriageMessages ZPCardSwipeController::messagesToTriage() {
    if (!swipedCard_) return {};
    return swipedCard_->messages();
}

// Judged by the folder of the card's last message; without a card or folder, no id is passed on.
ZPTriagingInFolder ZPCardSwipeController::triagingInFolder() {
    const auto& last = swipedCard_ ? swipedCard_->lastMessage() : nullptr;
    const auto folder = last ? last->folder() : nullptr;
    return ZPTriagingManager::triagingInFolderWithFolderID(folder ? folder->fid() : std::nullopt);
}

// Runs before the change is made and prepares the confirmation, which is shown only if
// didFinishTriagingOperation reports success. Count, text and colour are fixed here and not worked
// out again later.
void ZPCardSwipeController::willFinishTriagingOperation(ZPTriageOperation operation,
                                                        const ZPTriageMessages& messages) {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    // Unstarring never takes the card's rows away here, not even from the
    // Starred folder: the card is only a selection.
    if (isRemovingCode(operation)) {
        if (auto button = buttonForOperation(operation)) startPulse(*button);
        if (auto list = ZPTriageListScreen::shared()) list->restoreFromSwipedStateAnimated(false);
    }
    setIsConfirmationViewPending(true);
    // The card's count is preferred; the size of the operation's list serves when the panel was
    // closed in the meantime.
    const std::size_t count = swipedCard_ ? swipedCard_->count() : messages.size();
    confirmationCountLabel_->setText(std::to_string(count));
    confirmationMessageLabel_->setText(
        ZPMessageTriageHelper::confirmationMessageWithOperation(operation, count).value_or(""));
    confirmationView_->setFrame(cardSwipeView_->bounds());
    confirmationView_->setBackgroundColor(
        ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(operation));
}

void ZPCardSwipeController::didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages&,
                                                       bool saved) {
    PELLAM_UI_CHECK_MAIN("a card swipe panel");
    stopPulse(operation);
    if (!saved) {
        // Nothing changed and the user has been told so: no confirmation,
        // the toggles stay as they are and the panel stays open for another
        // try. The card screen counted our confirmation as pending; it is
        // not coming.
        confirmationViewPending_ = false;
        delegate_.setIsConfirmationPending(false);
        return;
    }
    const int code = static_cast<int>(operation);
    // The toggles, codes 4 to 7, first turn their button into its partner and confirm afterwards.
    // Any other code goes straight to the confirmation.
    if (code < 4 || code > 7) {
        displayTriageConfirmationAndFinishTriageOperation(operation);
        return;
    }
    // Once a toggle is saved, the added messages can no longer be taken back from the panel.
    undoAddMoreButton_->setHidden(true);
    undoLabel_->setHidden(true);
    std::shared_ptr<ui::Button> partner;
    // The partner is the button for the opposite action: after marking as read, the slot offers
    // unread. The range test above leaves only unstar for the default.
    switch (operation) {
        case ZPTriageOperation::Read:
            partner = markAsUnreadButton_;
            break;
        case ZPTriageOperation::Unread:
            partner = markAsReadButton_;
            break;
        case ZPTriageOperation::Star:
            partner = markAsUnstarButton_;
            break;
        default:
            partner = markAsStarButton_;
            break;
    }
    // The transition may end after the panel is destroyed. The weak pointer has expired by then,
    // and the block does nothing instead of using a dead controller.
    std::weak_ptr<bool> alive = alive_;
    ZPMessageTriageHelper::animateTransitionFromButton(
        buttonForOperation(operation), partner, [this, alive, operation](bool) {
            if (alive.lock()) displayTriageConfirmationAndFinishTriageOperation(operation);
        });
}

// Fades the confirmation in over the panel, then closes the panel and hands the confirmation to
// the delegate, which shows it over the row from there on.
void ZPCardSwipeController::displayTriageConfirmationAndFinishTriageOperation(ZPTriageOperation operation) {
    confirmationView_->setAlpha(0);
    cardSwipeView_->addSubview(confirmationView_);
    // The label lies in the table above the panel and would show through the confirmation, which
    // has a count of its own. It is shown again below on both paths, as the next swipe uses the
    // same label.
    messageCountLabel_->setHidden(true);
    std::weak_ptr<bool> alive = alive_;
    ui::View::animateWithDuration(
        kConfirmationFadeDuration, [this] { confirmationView_->setAlpha(1); },
        [this, alive, operation](bool) {
            if (!alive.lock()) return;
            // Taken before closing, which forgets it.
            const std::shared_ptr<ZPCardSelectionCell> cell = cardSwipeCell_;
            removeSideSwipeViewAnimated(false);
            // Ends the panel's own flag without telling the delegate. Its pending state is cleared
            // below when there is no cell; otherwise the delegate receives the confirmation and
            // ends it itself.
            setIsConfirmationViewPending(false);
            messageCountLabel_->setHidden(false);
            if (!cell) {
                // The panel was closed under the confirmation: there is no
                // row left to show it over.
                confirmationView_->removeFromSuperview();
                delegate_.setIsConfirmationPending(false);
                return;
            }
            delegate_.cardSwipeDidFinishTriageOperation(operation, cell, confirmationView_);
        });
}

}  // namespace pellam
