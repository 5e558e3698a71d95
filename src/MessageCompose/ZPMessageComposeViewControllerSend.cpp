// Send, keep and cancel: the checks and their alerts, the offer to scale
// large pictures down, and the hand-over to the savers.
#include <utility>

#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "MailProcessing/ZPMailSaver.h"
#include "MailProcessing/ZPNetworkActivityIndicatorStatusBarSpawner.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageList/ZPMessageListViewController.h"
#include "app/Common/TextAdditions.h"
#include "app/Common/ZPFullScreenModalActivityOverlay.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"

namespace pellam::messagecompose {

namespace {

// The ratios of the resize sheet's buttons, in their order.
constexpr double kSmallRatio = 0.3;
constexpr double kMediumRatio = 0.7;
constexpr double kActualRatio = 1.0;
// Seconds a save may take before the screen covers itself with the busy
// overlay.
constexpr double kSavingOverlayDelay = 0.5;

}  // namespace

// ---- Send ------------------------------------------------------------------------------------

void ZPMessageComposeViewController::send() {
    // A tap while a save is under way does nothing; saving_ goes up in showSaving before the
    // message is read.
    if (saving_) return;
    logComposeAction("sendMail");
    // The event goes out once per tap: through the shell's hook if one is set, otherwise through
    // the shared reporter.
    if (shell().sendDeviceEvent) {
        shell().sendDeviceEvent("send_mail");
    } else {
        instrumentation::TavrelReporting::shared().send("send_mail");
    }
    // The size question comes before the other checks. The sheet's answer goes on to
    // sendMessage(true) and not back here, so it is put once per tap, even when the pictures keep
    // their actual size.
    if (attachments_->collection()->shouldResizeAttachments()) {
        showResizeImageActionSheetWithTag(kResizeBeforeSendActionSheetTag);
        return;
    }
    sendMessage(true);
}

// Asking has a side effect: refreshTokens turns typed text into lozenges, and its false result
// means the field holds an error.
bool ZPMessageComposeViewController::hasErrorInTokenView(ZPMessageComposeTokenView& tokenView) {
    return !tokenView.refreshTokens();
}

// Silences or restores the fields' own alerts, so they don't come up over this screen's alerts or
// while it is leaving. Fields that don't exist are skipped.
void ZPMessageComposeViewController::suppressAlertViewInTokenViews(bool suppress) {
    for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()})
        if (field) field->setSuppressAlertView(suppress);
}

void ZPMessageComposeViewController::takeTypedAddresses() {
    // Every field is asked, so each turns all it holds into lozenges.
    for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()})
        if (field) hasErrorInTokenView(*field);
}

// Gathers the refused addresses in To, Cc, Bcc order without merging across fields: one refused in
// both To and Cc is listed twice, which also selects the plural message in sendMessage.
std::vector<std::string> ZPMessageComposeViewController::undeliverableAddresses() const {
    std::vector<std::string> out;
    for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()}) {
        if (!field) continue;
        const auto refused = field->undeliverableAddresses();
        out.insert(out.end(), refused.begin(), refused.end());
    }
    return out;
}

// Runs the checks in a fixed order: undeliverable addresses, missing subject, no recipient. Only a
// message that passes reaches handOver. withChecks governs the subject question alone, so false
// means the user has already answered it or is sending again after removing lost files.
void ZPMessageComposeViewController::sendMessage(bool withChecks) {
    if (saving_) return;
    suppressAlertViewInTokenViews(true);
    const std::weak_ptr<ui::AlertViewDelegate> delegate =
        std::shared_ptr<ui::AlertViewDelegate>(shared_from_this(), this);
    // Must come before the checks below, which judge the lozenges and would otherwise miss an
    // address still being typed.
    takeTypedAddresses();
    // Never sent past an address that cannot be delivered to, checks or
    // not: the message would go without that recipient and nobody be told.
    if (const auto refused = undeliverableAddresses(); !refused.empty()) {
        // This alert has no delegate, so no click comes back here to lift the suppression; it is
        // lifted before the alert shows.
        suppressAlertViewInTokenViews(false);
        std::string named;
        // The first name gets an opening quote, later ones a comma as well: a@x and b@y become
        // "a@x", "b@y".
        for (const auto& address : refused) named += (named.empty() ? "\"" : ", \"") + address + "\"";
        std::string message = localized(refused.size() == 1 ? "kUndeliverableRecipientMessageFormat"
                                                            : "kUndeliverableRecipientsMessageFormat");
        // Replaces the two characters of the placeholder. A text without one is shown as it
        // stands.
        if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, named);
        showAlert(std::make_shared<ui::AlertView>(localized("kUndeliverableRecipientsTitle"), message,
                                                  std::weak_ptr<ui::AlertViewDelegate>{}, localized("kOK")));
        return;
    }
    // The subject label's tag tells whether it still shows its placeholder, that is, whether no
    // subject was given.
    if (withChecks && subjectLabel_->tag() == kSubjectLabelTagPlaceholder) {
        // Here the delegate is this screen. The fields stay silenced while the question is open,
        // and clickedButtonAtIndex lifts that for either answer.
        showAlert(std::make_shared<ui::AlertView>(
            localized("kNoSubjectTitle"), localized("kEmptySubjectFound"), delegate,
            localized("kCancelButtonTitle"), std::vector<std::string>{localized("kSendButtonTitle")}));
        return;
    }
    // With no recipient nothing is sent and no alert is shown; the Send button's state is worked
    // out afresh instead.
    if (!hasRecipient()) {
        suppressAlertViewInTokenViews(false);
        evaluateSendButtonState();
        return;
    }
    handOver(false, bodyFieldView_->messageBody());
}

void ZPMessageComposeViewController::showAlert(std::shared_ptr<ui::AlertView> alert) {
    // The member keeps the alert alive and lets clickedButtonAtIndex recognise it. A later alert
    // takes its place, and clicks from the earlier one are then ignored.
    alert_ = std::move(alert);
    alert_->show();
}

void ZPMessageComposeViewController::clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (&alert != alert_.get()) return;
    alert_.reset();
    // Lifted for Cancel and Send alike; sendMessage silences the fields again if it goes on.
    suppressAlertViewInTokenViews(false);
    // Index 0 is Cancel and 1 is Send. Passing false skips the subject question, which would
    // otherwise come up again at once.
    if (buttonIndex == 1) sendMessage(false);
}

// ---- the resize sheet --------------------------------------------------------------------------

void ZPMessageComposeViewController::showResizeImageActionSheetWithTag(int tag) {
    // The title names the total size of the attachments, so the user can weigh the choices.
    const std::string size = app::zorvel_stringWithFileSizeRoundedToOneDecimalPlace(
        static_cast<std::uint32_t>(attachments_->collection()->totalFileSize()));
    std::string title = localized("kPictureResizerActionSheetTitleFormat");
    if (const auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, size);
    resizeImageActionSheet_ = std::make_shared<ui::ActionSheet>(
        title, std::shared_ptr<ui::ActionSheetDelegate>(shared_from_this(), this),
        localized("kCancelButtonTitle"), std::nullopt,
        std::vector<std::string>{localized("kPictureResizerSmallSize"),
                                 localized("kPictureResizerMediumSize"),
                                 localized("kPictureResizerActualSize")});
    // The tag remembers what was interrupted, a send or a draft save, and comes back with the
    // click to choose how to carry on.
    resizeImageActionSheet_->setTag(tag);
    resizeImageActionSheet_->showInView(*view());
}

// Turns the button into a ratio, scales if needed, then resumes the action the tag names. The tag
// arrives by value, so the sheet can be dropped first.
void ZPMessageComposeViewController::resizeImageActionSheetClickedButtonAtIndex(int tag, int buttonIndex) {
    double ratio = 0;
    switch (buttonIndex) {
        case 0:
            logComposeAction("attachmentSizeSmall");
            ratio = kSmallRatio;
            break;
        case 1:
            logComposeAction("attachmentSizeMedium");
            ratio = kMediumRatio;
            break;
        case 2:
            logComposeAction("attachmentSizeActual");
            ratio = kActualRatio;
            break;
        // Cancel, or any index outside the three sizes, abandons the send or save; the message
        // stays open as it was.
        default:
            resizeImageActionSheet_.reset();
            return;
    }
    resizeImageActionSheet_.reset();
    endEditing();
    // The overlay covers the screen while the pictures are scaled; carryOn takes it off again on
    // both paths below.
    if (auto* navigation = navigationController()) navigation->view()->addSubview(activityOverlay_);
    const auto carryOn = [tag](ZPMessageComposeViewController& screen) {
        screen.activityOverlay_->removeFromSuperview();
        if (tag == kResizeBeforeSendActionSheetTag) {
            // Goes straight to sendMessage, as saveDraft is called below, because send and
            // willSaveDraft would ask about the size again.
            screen.sendMessage(true);
        } else {
            screen.saveDraft();
        }
    };
    if (ratio != kActualRatio && ratio > 0) {
        // The collection works on a copy off the main thread and swaps it
        // in on the main queue, then carries on there.
        attachments_->collection()->resizeAttachmentsUsingRatio(
            ratio, dispatch::Queue::global(dispatch::Priority::Default), onMain(carryOn));
    } else {
        // Actual size needs no scaling. Carrying on is still deferred through the queues, so both
        // paths resume after this click handler rather than inside it.
        dispatch::Queue::global(dispatch::Priority::Default)->async(onMain(carryOn));
    }
}

// ---- sheets ---------------------------------------------------------------------------------------

void ZPMessageComposeViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // Sheets are told apart by identity, not tag. One whose member has already been cleared
    // matches no branch, so its click is ignored.
    if (&sheet == cameraActionSheet_.get()) {
        cameraActionSheetClickedButtonAtIndex(sheet, buttonIndex);
    } else if (&sheet == draftActionSheet_.get()) {
        saveDraftActionSheetClickedButtonAtIndex(buttonIndex);
    } else if (&sheet == resizeImageActionSheet_.get()) {
        resizeImageActionSheetClickedButtonAtIndex(sheet.tag(), buttonIndex);
    }
}

// ---- cancel and keep ------------------------------------------------------------------------------

void ZPMessageComposeViewController::cancel() {
    logComposeAction("cancel");
    if (saving_) return;
    // An address being typed is part of the message: it becomes a lozenge
    // before the message is judged unchanged, and is kept with a draft.
    suppressAlertViewInTokenViews(true);
    takeTypedAddresses();
    suppressAlertViewInTokenViews(false);
    // Nothing worth keeping: the screen closes without asking, with the fields silenced so that
    // none raises an alert on the way out.
    if (!isComposedMessageDirty()) {
        suppressAlertViewInTokenViews(true);
        dismissCompose({});
        return;
    }
    // The member is emptied before the sheet is dismissed, so a click reported by the dismissal no
    // longer matches draftActionSheet_ in the handler above.
    if (draftActionSheet_ && draftActionSheet_->isVisible()) {
        // A second tap closes the sheet.
        auto sheet = std::move(draftActionSheet_);
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
        return;
    }
    // The button that discards has index 0 and Save has index 1, the numbers
    // saveDraftActionSheetClickedButtonAtIndex switches on; keeping on writing falls to its
    // default.
    draftActionSheet_ = std::make_shared<ui::ActionSheet>(
        "", std::shared_ptr<ui::ActionSheetDelegate>(shared_from_this(), this),
        localized("kKeepWritingButtonTitle"), localized("kDoNotSaveButtonTitle"),
        std::vector<std::string>{localized("kSaveButtonTitle")});
    draftActionSheet_->setTag(kDraftActionSheetTag);
    if (const auto& item = navigationItem().leftBarButtonItem()) {
        draftActionSheet_->showFromBarButtonItem(*item, true);
    }
    // Covers both a missing left bar item and a sheet that did not appear from it.
    if (!draftActionSheet_->isVisible()) draftActionSheet_->showInView(*view());
}

void ZPMessageComposeViewController::saveDraftActionSheetClickedButtonAtIndex(int buttonIndex) {
    draftActionSheet_.reset();
    switch (buttonIndex) {
        case 1:
            logComposeAction("draftSaved");
            suppressAlertViewInTokenViews(true);
            willSaveDraft();
            break;
        case 0:
            logComposeAction("draftCancelled");
            suppressAlertViewInTokenViews(true);
            // The fields stay silent throughout the dismissal. Alerts are allowed again
            // afterwards, on the main queue and only if the screen still exists.
            dismissCompose(onMain(
                [](ZPMessageComposeViewController& screen) { screen.suppressAlertViewInTokenViews(false); }));
            break;
        // Keep writing: the fields were not silenced on this path, so there is nothing to restore.
        default:
            break;
    }
}

void ZPMessageComposeViewController::willSaveDraft() {
    // A picture still being prepared would be left out of the draft: the
    // keep waits behind the overlay until none is pending.
    if (attachments_->hasPendingAttachments()) {
        // The wait is already on, so a second request adds neither a second overlay nor a second
        // wait.
        if (keepWaitingForPictures_) return;
        keepWaitingForPictures_ = true;
        endEditing();
        if (auto* navigation = navigationController()) navigation->view()->addSubview(activityOverlay_);
        return;
    }
    // As in send, the size question comes first, but with the draft tag, so that the answer leads
    // to saveDraft.
    if (attachments_->collection()->shouldResizeAttachments()) {
        showResizeImageActionSheetWithTag(kResizeBeforeDraftActionSheetTag);
        return;
    }
    saveDraft();
}

// Saves without the address, subject or recipient checks of sendMessage: a draft may be
// incomplete.
void ZPMessageComposeViewController::saveDraft() {
    if (saving_) return;
    // The one body form, as sent: kept drafts are not escaped again.
    handOver(true, bodyFieldView_->messageBody());
}

// ---- the hand-over ----------------------------------------------------------------------------------

void ZPMessageComposeViewController::handOver(bool draft, std::string body) {
    // A missing account takes the same way as a failed save, so the user gets the usual alert and
    // the buttons are worked out afresh.
    if (!currentAccount_) {
        LOG_ERROR("no account to save the message in");
        saveFinished(draft, Error{mailprocessing::kZPMailSaverErrorDomain, 1, "no account"});
        return;
    }
    // Editing ends first, and whatever is still typed becomes lozenges: the
    // message is read as the user left it.
    showSaving(true);
    endEditing();
    takeTypedAddresses();
    mailprocessing::ZPComposedMail mail;
    mail.accountObjectID = currentAccount_->objectID();
    // saveFinished puts the stored draft's ID in this member, so a mail built from it names the
    // message it belongs to.
    mail.messageManagedObjectID = messageManagedObjectID_;
    // Reply and forward screens override messageTypeForSaving; that is how the saver learns what
    // kind of message this is.
    mail.messageType = static_cast<ZPMessageType>(messageTypeForSaving());
    mail.refFid = refFid_.value_or("");
    mail.refMid = refMid_.value_or("");
    mail.fromEmail = recordsEnvironment()->currentUserID().value_or("");
    // A field without tokens gives an empty list, not an error.
    mail.toRecipientInfos = toTokenView_->tokens().value_or(std::vector<ZPRecipientInfo>{});
    mail.ccRecipientInfos = ccTokenView_->tokens().value_or(std::vector<ZPRecipientInfo>{});
    mail.bccRecipientInfos = bccTokenView_->tokens().value_or(std::vector<ZPRecipientInfo>{});
    mail.subject = subjectForSaving();
    mail.body = std::move(body);
    mail.attachmentData = attachments_->collection()->attachmentData();
    // The saver answers on its own queue; the screen hears it on the main
    // queue, if it is still there.
    const auto answer = std::make_shared<Result<store::ObjectID>>(store::ObjectID{});
    auto finish = onMain(
        [answer, draft](ZPMessageComposeViewController& screen) { screen.saveFinished(draft, *answer); });
    mail.callback = [answer, finish](const Result<store::ObjectID>& result) {
        // The indicator goes with the save, whether the screen is still
        // there to hear of it or not.
        mailprocessing::ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance().networkActivityDidEnd();
        *answer = result;
        finish();
    };
    // Begun before the saver starts, so that the end in the callback always has a beginning to
    // match, however fast the save is.
    mailprocessing::ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance().networkActivityDidBegin();
    if (draft) {
        mailprocessing::ZPDraftSaver::create(std::move(mail))->saveMail();
    } else {
        mailprocessing::ZPOutboxSaver::create(std::move(mail))->saveMail();
    }
}

// Switches the busy look on or off. Every call raises savingLook_, which lets the delayed overlay
// tell its own save from a later one. Suppose a save starts at 1, fails at 2 and a retry starts at
// 3: the first timer finds 3 instead of 1 and leaves the retry's screen alone.
void ZPMessageComposeViewController::showSaving(bool saving) {
    saving_ = saving;
    ++savingLook_;
    evaluateSendButtonState();
    // saving_ and the count are already updated here, so the guards work even without a loaded
    // view; only the visible part is skipped.
    if (!isViewLoaded()) return;
    if (const auto& cancelItem = navigationItem().leftBarButtonItem()) {
        cancelItem->setEnabled(!saving);
        // A custom view has its own enabled state, so a button inside the item is switched along
        // with it.
        if (auto* button = dynamic_cast<ui::Button*>(cancelItem->customView().get()))
            button->setEnabled(!saving);
    }
    // Cutting the list back to its first item drops the spinner of an earlier call, so repeated
    // calls don't pile spinners up.
    auto items = navigationItem().rightBarButtonItems();
    if (!items.empty()) items.resize(1);  // Send alone
    if (saving) {
        if (!savingSpinner_) {
            savingSpinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
            savingSpinner_->setHidesWhenStopped(true);
        }
        savingSpinner_->startAnimating();
        items.push_back(ui::BarButtonItem::withCustomView(savingSpinner_));
        // A save that takes its time shows its work over the whole screen,
        // which also keeps the fingers off the fields meanwhile.
        const auto look = savingLook_;
        const std::weak_ptr<ZPMessageComposeViewController*> weak = self_;
        dispatch::Queue::main()->after(
            std::chrono::duration_cast<dispatch::Duration>(
                std::chrono::duration<double>(kSavingOverlayDelay)),
            [weak, look] {
                // The block may outlive the screen. Both the handle and the pointer in it are
                // tested before the screen is touched.
                const auto alive = weak.lock();
                if (!alive || !*alive) return;
                auto& screen = **alive;
                // Only the save that set this timer, still running after half a second, gets the
                // overlay; a quicker one never flashes it.
                if (!screen.saving_ || screen.savingLook_ != look || !screen.activityOverlay_) return;
                if (auto* navigation = screen.navigationController())
                    navigation->view()->addSubview(screen.activityOverlay_);
                screen.savingOverlayShown_ = true;
            });
    } else {
        if (savingSpinner_) savingSpinner_->stopAnimating();
        // The overlay is shared with the resizing and the wait for pictures. The flag makes sure
        // that only one put up by the timer is taken down here.
        if (savingOverlayShown_ && activityOverlay_) activityOverlay_->removeFromSuperview();
        savingOverlayShown_ = false;
    }
    navigationItem().setRightBarButtonItems(std::move(items));
}

// Takes the saver's answer. A failure gives the screen back to the user with an alert; a success
// closes it and, on a pad, brings the pane beside the list up to date.
void ZPMessageComposeViewController::saveFinished(bool draft, const Result<store::ObjectID>& result) {
    if (!result.ok()) {
        // Comes first on failure: it clears saving_, without which the retry offered below would
        // return at once.
        showSaving(false);
        LOG_ERROR("the message could not be stored: {}", result.error().description);
        suppressAlertViewInTokenViews(false);
        evaluateSendButtonState();
        // Only the saver's own error for a missing carried file leads to the list of names. With
        // any other error, or an empty list, the general alert below is shown.
        const auto gone = result.error().domain == mailprocessing::kZPMailSaverErrorDomain &&
                                  result.error().code == mailprocessing::kZPMailSaverNoCarriedFileError
                              ? attachments_->carriedFilesGone()
                              : std::vector<std::pair<std::string, std::string>>{};
        if (!gone.empty()) {
            showCarriedFilesGone(draft, gone);
            return;
        }
        showAlert(std::make_shared<ui::AlertView>(localized("kError"), localized(kComposeSaveFailedKey),
                                                  std::weak_ptr<ui::AlertViewDelegate>(), localized("kOK")));
        return;
    }
    if (draft) messageManagedObjectID_ = result.value();
    // Stored: the work is done, and the buttons stay off while the screen
    // goes, so no tap starts a second save of the same message.
    ++savingLook_;
    // With savingLook_ raised, an overlay timer still pending finds another number and does
    // nothing. saving_ stays true, so send, cancel and saveDraft keep returning early.
    if (savingSpinner_) savingSpinner_->stopAnimating();
    suppressAlertViewInTokenViews(true);
    // Copied now, because the closure below may run when the screen's members are gone.
    const bool editedDraft = isDraft_;
    const bool pad = isPad();
    // The screen may be gone when the dismissal completes: the pane's
    // calls need nothing of it.
    const std::weak_ptr<ZPMessageComposeViewController*> weak = self_;
    dismissCompose([weak, draft, editedDraft, pad] {
        if (const auto alive = weak.lock(); alive && *alive) (*alive)->suppressAlertViewInTokenViews(false);
        if (!pad) return;
        const auto list = ZPMessageListViewController::sharedInstance();
        if (!list) return;
        // After keeping a draft the selected message is loaded again, provided a folder is open.
        // After sending an edited draft the first message is loaded instead, and after sending a
        // new message the pane is left alone.
        if (draft) {
            if (list->currentFolder()) list->loadSelectedMessageOntoSharedDetailsViewController();
        } else if (editedDraft) {
            // The pane leaves the draft that has just gone.
            if (auto* selection = list->selectionDelegate())
                selection->loadFirstMessageOnSharedDetailsViewController();
        }
    });
}

// Names the attachments whose files are missing and offers to go on without them. Each pair holds
// the tile's ID, used for removal, and the name, used for display.
void ZPMessageComposeViewController::showCarriedFilesGone(
    bool draft, const std::vector<std::pair<std::string, std::string>>& gone) {
    std::string named;
    for (const auto& [id, name] : gone) named += (named.empty() ? "\"" : ", \"") + name + "\"";
    const bool one = gone.size() == 1;
    std::string message =
        localized(one ? kCarriedFileGoneMessageFormatKey : kCarriedFilesGoneMessageFormatKey);
    if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, named);
    auto alert = std::make_shared<ui::AlertView>(
        localized(kCarriedFileGoneTitleKey), message, std::weak_ptr<ui::AlertViewDelegate>(),
        localized("kCancelButtonTitle"),
        std::vector<std::string>{
            localized(one ? kRemoveAttachmentButtonTitleKey : kRemoveAttachmentsButtonTitleKey)});
    // Removing drops what the person attached and sends at once: never
    // what Return presses.
    alert->setDestructiveButtonIndex(1);
    // Removed, the tiles let the message go as the user asked it to.
    std::vector<std::string> ids;
    // The IDs are copied because the click comes after this call has returned, when the caller's
    // list no longer exists.
    for (const auto& [id, name] : gone) ids.push_back(id);
    const std::weak_ptr<ZPMessageComposeViewController*> weak = self_;
    // This alert answers through its own callback, which remembers whether a draft or a send
    // failed, something the shared delegate method is not told.
    alert->setClickedCallback([weak, draft, ids](ui::AlertView&, int buttonIndex) {
        const auto alive = weak.lock();
        if (!alive || !*alive) return;
        auto& screen = **alive;
        screen.alert_.reset();
        if (buttonIndex != 1) return;
        // The tiles go first, so that the new mail is built without the missing files and does not
        // fail on them again.
        for (const auto& id : ids) screen.attachments_->strip().removeAttachmentWithLocalTransientID(id);
        if (draft) {
            screen.saveDraft();
        } else {
            // The subject question is skipped, since the message had passed that stage before the
            // save failed; undeliverable addresses are still refused.
            screen.sendMessage(false);
        }
    });
    showAlert(std::move(alert));
}

void ZPMessageComposeViewController::endEditing() {
    if (!isViewLoaded()) return;
    // The keyboard focus is given up only if it lies inside this screen's view; a view that is in
    // no window has nothing to end.
    if (auto* window = dynamic_cast<ui::Window*>(view()->window())) {
        if (auto* responder = window->firstResponder();
            responder && responder->isDescendantOfView(view().get()))
            responder->resignFirstResponder();
    }
}

// Closes the screen if another presented it. Without a presenter nothing is dismissed, but the
// follow-up still runs, at once, so callers can rely on it; an empty one is allowed.
void ZPMessageComposeViewController::dismissCompose(std::function<void()> afterDismissal) {
    if (auto* presenting = presentingViewController()) {
        presenting->dismissViewControllerAnimated(true, std::move(afterDismissal));
    } else if (afterDismissal) {
        afterDismissal();
    }
}

}  // namespace pellam::messagecompose
