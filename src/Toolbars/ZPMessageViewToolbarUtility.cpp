/*
 * Builds the message screen's bottom toolbar and runs the reply options sheet that its reply
 * button opens. The constructor makes seven items once, and each toolbar set is an arrangement of
 * those same shared items, so enabling or disabling one shows in every set. A tap runs the closure
 * from makeItem(), then an action method that either closes an open sheet or calls the delegate.
 * The sheet's answer comes back through SheetDelegate and is matched against the choices and the
 * reply delegate stored when that sheet opened. setReplyActionSheet() keeps the sheet pointer and
 * the observable visibility flag in step.
 */
#include "Toolbars/ZPMessageViewToolbarUtility.h"

#include <optional>
#include <string>
#include <utility>

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "Toolbars/ZPToolbarActions.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

// Serves both as the observable property's own name and as the string notifierForKeyPath()
// compares, so observers and property cannot disagree.
constexpr const char* kActionSheetIsVisibleKeyPath = "actionSheetIsVisible";

constexpr const char* kFullScreenImageName = "messageview-icn-full-screen";
constexpr const char* kDeleteViewImageName = "generic-icn-delete";
constexpr const char* kReplyImageName = "generic-icn-reply";
constexpr const char* kMoveToFolderViewImageName = "generic-icn-move-to-folder";
constexpr const char* kSpamViewImageName = "generic-icn-mark-as-spam";
constexpr const char* kUnspamViewImageName = "generic-icn-mark-as-unspam";
constexpr const char* kComposeImageName = "icn-compose";

constexpr const char* kReplySelectionEvent = "triageBarReplySelection";

constexpr const char* kReplyKey = "kReplyButtonActionSheetTitle";
constexpr const char* kReplyAllKey = "kReplyAllButtonActionSheetTitle";
constexpr const char* kForwardKey = "kForwardButtonActionSheetTitle";
constexpr const char* kCancelKey = "kCancelButtonTitle";

// The tablet set's edges and the gaps between its buttons.
constexpr float kPadEdgeSpace = -1.0F;
constexpr float kPadButtonGap = 10.0F;

enum class ReplyChoice { Reply, ReplyAll, Forward };

// The two names one choice is logged under: the first when the utility has a delegate, the second
// when it has none. Reply All is "mailReplyAll" in one case and "readingModeMessageReplyAll" in
// the other.
struct ChoiceEvents {
    const char* messageScreen;
    const char* reader;
};

ChoiceEvents eventsFor(ReplyChoice choice) {
    switch (choice) {
        case ReplyChoice::Reply:
            return {"mailReply", "readingModeMessageReply"};
        case ReplyChoice::ReplyAll:
            return {"mailReplyAll", "readingModeMessageReplyAll"};
        case ReplyChoice::Forward:
            return {"mailForward", "readingModeMessageForward"};
    }
    // Reached only by a value outside the enumerators; it gives every path a result.
    return {"", ""};
}

// The message screen's events, through the same channel as the triage
// handler's so that one hook sees every event of the screen.
void logMessageViewEvent(const std::string& event) {
    // A hook set in the shell replaces the tracker rather than adding to it, so an event goes to
    // one of the two, not both.
    if (const auto& log = ZPToolbarActions::shell().logEvent) return log(event, app::kZPSpaceIDMessageView);
    app::ZPTracker::sharedInstance().logEvent(event, app::kZPSpaceIDMessageView);
}

// The toolbar does not pass an item's state on to a custom view: the button
// is switched with it, or a disabled item would still act on a tap.
void setViewItemEnabled(const ui::BarButtonItemPtr& item, bool enabled) {
    item->setEnabled(enabled);
    // An item with no custom view, or with one that is not a control, makes the cast null, and
    // then only the item itself changes.
    if (auto* control = dynamic_cast<ui::Control*>(item->customView().get())) control->setEnabled(enabled);
}

}  // namespace

// The sheet holds its delegate weakly; this one lives with the utility and
// forgets it when the utility goes.
class ZPMessageViewToolbarUtility::SheetDelegate : public ui::ActionSheetDelegate {
  public:
    explicit SheetDelegate(ZPMessageViewToolbarUtility* owner) : owner_(owner) {}
    void forget() { owner_ = nullptr; }
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override {
        // After forget() both callbacks do nothing, so a sheet that outlives the utility can still
        // call its delegate.
        if (owner_) owner_->actionSheetClickedButtonAtIndex(sheet, buttonIndex);
    }
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int /*buttonIndex*/) override {
        if (owner_) owner_->actionSheetDidDismiss(sheet);
    }

    // What each button index of the sheet open now chooses (none: cancel).
    std::vector<std::optional<ReplyChoice>> choices;

  private:
    ZPMessageViewToolbarUtility* owner_;
};

// The visibility flag starts false to agree with the null sheet pointer. The sheet delegate gets a
// plain pointer back to the utility, which the destructor has to cut.
ZPMessageViewToolbarUtility::ZPMessageViewToolbarUtility(MessageViewToolbarDelegate* delegate)
    : delegate_(delegate),
      sheetDelegate_(std::make_shared<SheetDelegate>(this)),
      actionSheetIsVisible_(kActionSheetIsVisibleKeyPath, false) {
    PELLAM_UI_CHECK_MAIN("ZPMessageViewToolbarUtility");
    fullScreenButton_ =
        makeItem(kFullScreenImageName, "fullScreen:", &ZPMessageViewToolbarUtility::fullScreen);
    trashBarButtonItem_ =
        makeItem(kDeleteViewImageName, "trashMessage:", &ZPMessageViewToolbarUtility::trashMessage);
    // The reply item runs replyAll(), which opens the sheet, and not reply(), which answers
    // straight away.
    replyBarButtonItem_ = makeItem(kReplyImageName, "replyAll:", &ZPMessageViewToolbarUtility::replyAll);
    moveToFolderBarButtonItem_ =
        makeItem(kMoveToFolderViewImageName, "moveToFolder:", &ZPMessageViewToolbarUtility::moveToFolder);
    spamBarButtonItem_ =
        makeItem(kSpamViewImageName, "spamMessage:", &ZPMessageViewToolbarUtility::spamMessage);
    unspamBarButtonItem_ =
        makeItem(kUnspamViewImageName, "unspamMessage:", &ZPMessageViewToolbarUtility::unspamMessage);
    composeBarButtonItem_ = makeItem(kComposeImageName, "compose:", &ZPMessageViewToolbarUtility::compose);
}

ZPMessageViewToolbarUtility::~ZPMessageViewToolbarUtility() {
    // Cut before the dismissal below, so that a callback it causes finds no owner to call. The
    // visibility flag is not touched here, so observers hear nothing of this closing.
    sheetDelegate_->forget();
    // A sheet left open would offer choices nobody can answer.
    if (replyActionSheet_ && replyActionSheet_->isVisible())
        replyActionSheet_->dismissWithClickedButtonIndex(replyActionSheet_->cancelButtonIndex(), false);
}

// Wraps a plain button in a toolbar item and binds its tap to a member function, so all seven
// items send their taps the same way.
ui::BarButtonItemPtr ZPMessageViewToolbarUtility::makeItem(
    const char* imageName, const char* actionName,
    void (ZPMessageViewToolbarUtility::*action)(ui::BarButtonItem*)) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    const auto image = ui::Image::imageNamed(imageName);
    button->setImage(image, ui::ControlStateNormal);
    // The button takes the size of its image; a missing image leaves a frame of 0 by 0.
    button->setFrame({0, 0, image ? image->size.width : 0, image ? image->size.height : 0});
    auto item = ui::BarButtonItem::withCustomView(button);
    // The item owns the button: the button knows its item only weakly.
    button->addTarget(this, actionName, ui::ControlEventTouchUpInside,
                      [this, action, weakItem = std::weak_ptr<ui::BarButtonItem>(item)](ui::Control&) {
                          // The sender is null if the item has gone by the time of the tap; the
                          // action methods hand it on without looking into it.
                          const auto sender = weakItem.lock();
                          (this->*action)(sender.get());
                      });
    return item;
}

// ---- toolbar sets ---------------------------------------------------------------------------

std::vector<ui::BarButtonItemPtr> ZPMessageViewToolbarUtility::messageViewToolBarItemsForReply() {
    return messageViewToolbarItemsWithReplyAll(false);
}

// Shows the same buttons as the set for Reply. Only the stored flag differs, and it matters once
// the reply button is tapped: the sheet then offers three choices instead of two.
std::vector<ui::BarButtonItemPtr> ZPMessageViewToolbarUtility::messageViewToolBarItemsForReplyAll() {
    return messageViewToolbarItemsWithReplyAll(true);
}

// The base set must be built first because building it enables the items again. Switching them off
// afterwards still reaches the returned list, which holds the same items. Both spam items are
// switched off, whichever of the two the set contains.
std::vector<ui::BarButtonItemPtr> ZPMessageViewToolbarUtility::messageViewToolBarItemsForOutbox() {
    auto items = messageViewToolBarItemsForReply();
    for (const auto* item : {&replyBarButtonItem_, &moveToFolderBarButtonItem_, &spamBarButtonItem_,
                             &fullScreenButton_, &unspamBarButtonItem_})
        setViewItemEnabled(*item, false);
    return items;
}

// Works as the Outbox set does but turns compose off too, which leaves only the trash item
// working.
std::vector<ui::BarButtonItemPtr> ZPMessageViewToolbarUtility::messageViewToolbarItemsForDraft() {
    auto items = messageViewToolBarItemsForReply();
    for (const auto* item : {&replyBarButtonItem_, &moveToFolderBarButtonItem_, &spamBarButtonItem_,
                             &unspamBarButtonItem_, &fullScreenButton_, &composeBarButtonItem_})
        setViewItemEnabled(*item, false);
    return items;
}

std::vector<ui::BarButtonItemPtr> ZPMessageViewToolbarUtility::messageViewToolbarItemsWithReplyAll(
    bool replyAll) {
    PELLAM_UI_CHECK_MAIN("the message toolbar");
    // Kept for later: replyAll() reads it when the reply button is tapped.
    replyAllFlag_ = replyAll;
    // Undoes what an earlier Outbox or draft set switched off, since the items are shared. Trash
    // is not listed because neither of those sets disables it; a set that did would need it added
    // here.
    for (const auto* item : {&replyBarButtonItem_, &moveToFolderBarButtonItem_, &spamBarButtonItem_,
                             &unspamBarButtonItem_, &fullScreenButton_, &composeBarButtonItem_})
        setViewItemEnabled(*item, true);
    // Every idiom other than Pad gets the phone set.
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad)
        return messageViewToolbarItemsForPad();
    return messageViewToolbarItemsForPhone();
}

std::vector<ui::BarButtonItemPtr> ZPMessageViewToolbarUtility::messageViewToolbarItemsForPad() {
    std::vector<ui::BarButtonItemPtr> items{fixedSpaceBarButtonItem(kPadEdgeSpace)};
    // With the feature on, the set has 11 entries, otherwise 10. The flexible space that follows
    // keeps the other buttons at the far end in both cases.
    if (app::ZPFeatureFlag::sharedInstance().featureEnabled(app::ZPFeatureFullScreenReading))
        items.push_back(fullScreenButton_);
    items.insert(items.end(), {ui::BarButtonItem::flexibleSpace(), replyBarButtonItem_,
                               fixedSpaceBarButtonItem(kPadButtonGap), correctSpamButton(),
                               fixedSpaceBarButtonItem(kPadButtonGap), moveToFolderBarButtonItem_,
                               fixedSpaceBarButtonItem(kPadButtonGap), trashBarButtonItem_,
                               fixedSpaceBarButtonItem(kPadEdgeSpace)});
    return items;
}

std::vector<ui::BarButtonItemPtr> ZPMessageViewToolbarUtility::messageViewToolbarItemsForPhone() {
    // One flexible space item fills all four gaps, so the five buttons spread evenly.
    const auto& space = ui::BarButtonItem::flexibleSpace();
    return {replyBarButtonItem_, space, trashBarButtonItem_,  space, moveToFolderBarButtonItem_, space,
            correctSpamButton(), space, composeBarButtonItem_};
}

const ui::BarButtonItemPtr& ZPMessageViewToolbarUtility::correctSpamButton() const {
    // Read when a set is built, so the set has to be built again once the current message or its
    // folder changes. No delegate, no message or no folder all end in the spam button.
    const auto message = delegate_ ? delegate_->currentMessage() : nullptr;
    const auto folder = message ? message->folder() : nullptr;
    if (folder && folder->fid() == kSpamFolderID) return unspamBarButtonItem_;
    return spamBarButtonItem_;
}

ui::BarButtonItemPtr ZPMessageViewToolbarUtility::fixedSpaceBarButtonItem(float width) {
    return ui::BarButtonItem::fixedSpace(static_cast<double>(width));
}

// ---- button actions ---------------------------------------------------------------------------

void ZPMessageViewToolbarUtility::fullScreen(ui::BarButtonItem* sender) {
    // The call both tests and closes, so it has to stand before the delegate is reached. The tap
    // is used up by the closing, and the user taps again to get the action. The other actions
    // begin the same way.
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->fullScreen(sender);
}

void ZPMessageViewToolbarUtility::compose(ui::BarButtonItem* sender) {
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->compose(sender);
}

// Answers without the sheet. None of the items made in the constructor is bound to it or to
// forward().
void ZPMessageViewToolbarUtility::reply(ui::BarButtonItem* /*sender*/) {
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->reply();
}

void ZPMessageViewToolbarUtility::forward(ui::BarButtonItem* /*sender*/) {
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->forward();
}

void ZPMessageViewToolbarUtility::moveToFolder(ui::BarButtonItem* sender) {
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->moveToFolder(sender);
}

void ZPMessageViewToolbarUtility::trashMessage(ui::BarButtonItem* sender) {
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->trashMessage(sender);
}

void ZPMessageViewToolbarUtility::spamMessage(ui::BarButtonItem* sender) {
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->spamMessage(sender);
}

void ZPMessageViewToolbarUtility::unspamMessage(ui::BarButtonItem* sender) {
    if (dismissActionSheetIfVisible()) return;
    if (delegate_) delegate_->unspamMessage(sender);
}

void ZPMessageViewToolbarUtility::replyAll(ui::BarButtonItem* /*sender*/) {
    if (dismissActionSheetIfVisible()) return;
    // The screen's delegate also takes the sheet's answer. With none set the sheet still opens,
    // but a choice is only logged.
    showReplyOptionsActionSheetFromBarButtonItem(*replyBarButtonItem_, replyAllFlag_, delegate_);
}

// ---- the reply options sheet ----------------------------------------------------------------

void ZPMessageViewToolbarUtility::showReplyOptionsActionSheetFromBarButtonItem(
    ui::BarButtonItem& item, bool replyAll, MessageReplyToolbarDelegate* replyDelegate) {
    PELLAM_UI_CHECK_MAIN("the reply options sheet");
    // Logged before the check below, so a direct call that merely closes an open sheet counts too.
    // A tap through replyAll() closes the sheet earlier and is not logged.
    logMessageViewEvent(kReplySelectionEvent);
    // A second tap on the button that opened it closes it.
    if (dismissActionSheetIfVisible()) return;

    // Titles and choices grow side by side, because a button's index is its place in `choices`.
    // With Reply All, 0 is Reply, 1 Reply All, 2 Forward and 3 cancel; without it, Forward is 1
    // and cancel 2.
    std::vector<std::string> titles{localized(kReplyKey)};
    std::vector<std::optional<ReplyChoice>> choices{ReplyChoice::Reply};
    if (replyAll) {
        titles.push_back(localized(kReplyAllKey));
        choices.emplace_back(ReplyChoice::ReplyAll);
    }
    titles.push_back(localized(kForwardKey));
    choices.emplace_back(ReplyChoice::Forward);
    choices.emplace_back(std::nullopt);  // the cancel button, last

    auto sheet = std::make_shared<ui::ActionSheet>("", sheetDelegate_, localized(kCancelKey), std::nullopt,
                                                   std::move(titles));
    sheet->setTag(kReplyActionSheetTag);
    // Stored only once no other sheet is open, so an answer cannot reach the wrong screen. It is a
    // plain pointer and must stay valid until the sheet has been answered.
    messageReplyDelegate_ = replyDelegate;
    replyAllFlag_ = replyAll;
    sheetDelegate_->choices = std::move(choices);
    sheet->showFromBarButtonItem(item, true);
    // Stored after showing, because setReplyActionSheet() reads the sheet's visibility at that
    // moment and tells observers the result.
    setReplyActionSheet(std::move(sheet));
}

bool ZPMessageViewToolbarUtility::dismissActionSheetIfVisible() {
    PELLAM_UI_CHECK_MAIN("the reply options sheet");
    if (!replyActionSheet_ || !replyActionSheet_->isVisible()) return false;
    // Holds the sheet through its own dismissal, as the member is cleared on the next line. With
    // the member cleared first, callbacks from the dismissal no longer match it and change
    // nothing.
    const auto sheet = replyActionSheet_;
    setReplyActionSheet(nullptr);
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
    return true;
}

// The one place that changes the sheet pointer, so that the flag observers see is worked out anew
// each time; a null sheet gives false.
void ZPMessageViewToolbarUtility::setReplyActionSheet(std::shared_ptr<ui::ActionSheet> sheet) {
    replyActionSheet_ = std::move(sheet);
    actionSheetIsVisible_.set(replyActionSheet_ && replyActionSheet_->isVisible());
}

void ZPMessageViewToolbarUtility::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (sheet.tag() != kReplyActionSheetTag) return;
    // Only the sheet open now answers: one closed by a toolbar tap is gone.
    if (&sheet != replyActionSheet_.get()) return;
    std::optional<ReplyChoice> choice;
    // An index below 0 or past the list leaves `choice` empty and so counts as cancel.
    if (buttonIndex >= 0 && static_cast<std::size_t>(buttonIndex) < sheetDelegate_->choices.size())
        choice = sheetDelegate_->choices[static_cast<std::size_t>(buttonIndex)];
    // Copied before the sheet is let go: an observer told of the closing could open another sheet,
    // which would replace the stored delegate.
    auto* replyDelegate = messageReplyDelegate_;
    // Closed before the delegate runs, so that what it opens finds no sheet.
    setReplyActionSheet(nullptr);
    if (!choice) return;
    const auto events = eventsFor(*choice);
    // Cancel has returned by now and logs nothing. A choice is logged even when there is no reply
    // delegate to tell.
    logMessageViewEvent(delegate_ ? events.messageScreen : events.reader);
    if (!replyDelegate) return;
    switch (*choice) {
        case ReplyChoice::Reply:
            replyDelegate->reply();
            break;
        case ReplyChoice::ReplyAll:
            replyDelegate->replyAll();
            break;
        case ReplyChoice::Forward:
            replyDelegate->forward();
            break;
    }
}

// After a choice or a toolbar tap the stored pointer is already null or another sheet's, so this
// late notice does nothing.
void ZPMessageViewToolbarUtility::actionSheetDidDismiss(ui::ActionSheet& sheet) {
    // However it went (a tap beside the tablet's box, the sheets discarded).
    if (&sheet == replyActionSheet_.get()) setReplyActionSheet(nullptr);
}

// ---- observing the sheet's visibility --------------------------------------------------------

std::string_view ZPMessageViewToolbarUtility::actionSheetIsVisibleKeyPath() {
    return kActionSheetIsVisibleKeyPath;
}

// Wraps `observer` so that it gets just the new value. It must hold a function, since it is called
// without a test. The returned observation is what removeActionSheetIsVisibleObserver() takes.
ui::KeyValueObservation ZPMessageViewToolbarUtility::addActionSheetIsVisibleObserver(
    std::function<void(bool)> observer) {
    return observeValueForKeyPath<bool>(
        actionSheetIsVisibleKeyPath(),
        [observer = std::move(observer)](const ui::KeyValueChange<bool>& change) {
            observer(change.newValue);
        });
}

void ZPMessageViewToolbarUtility::removeActionSheetIsVisibleObserver(ui::KeyValueObservation& observation) {
    observation.invalidate();
}

// Ties the key path to its property for observeValueForKeyPath(); any other path is left to the
// base class.
ui::KeyValueNotifierBase* ZPMessageViewToolbarUtility::notifierForKeyPath(std::string_view keyPath) {
    if (keyPath == kActionSheetIsVisibleKeyPath) return &actionSheetIsVisible_;
    return ui::KeyValueObservable::notifierForKeyPath(keyPath);
}

}  // namespace pellam
