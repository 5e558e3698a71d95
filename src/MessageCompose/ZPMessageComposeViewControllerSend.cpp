// Send, keep and cancel: the checks and their alerts, the offer to scale
// large pictures down, and the hand-over to the savers.
#include <utility>

#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "MailProcessing/ZPMailSaver.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageList/ZPMessageListViewController.h"
#include "app/Common/TextAdditions.h"
#include "app/Common/ZPFullScreenModalActivityOverlay.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"

namespace pellam::messagecompose {

namespace {

std::string localized(std::string_view key) {
    return Bundle::main().localizedString(key);
}

// The ratios of the resize sheet's buttons, in their order.
constexpr double kSmallRatio = 0.3;
constexpr double kMediumRatio = 0.7;
constexpr double kActualRatio = 1.0;

}  // namespace

// ---- Send ------------------------------------------------------------------------------------

void ZPMessageComposeViewController::send() {
    if (saving_) return;
    logComposeAction("sendMail");
    if (shell().sendDeviceEvent) {
        shell().sendDeviceEvent("send_mail");
    } else {
        instrumentation::TavrelReporting::shared().send("send_mail");
    }
    if (attachments_->collection()->shouldResizeAttachments()) {
        showResizeImageActionSheetWithTag(kResizeBeforeSendActionSheetTag);
        return;
    }
    sendMessage(true);
}

bool ZPMessageComposeViewController::hasErrorInTokenView(ZPMessageComposeTokenView& tokenView) {
    return !tokenView.refreshTokens();
}

void ZPMessageComposeViewController::suppressAlertViewInTokenViews(bool suppress) {
    for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()})
        if (field) field->setSuppressAlertView(suppress);
}

void ZPMessageComposeViewController::sendMessage(bool withChecks) {
    if (saving_) return;
    suppressAlertViewInTokenViews(true);
    const std::weak_ptr<ui::AlertViewDelegate> delegate =
        std::shared_ptr<ui::AlertViewDelegate>(shared_from_this(), this);
    if (withChecks) {
        // Every field is asked, so each turns what it can into lozenges.
        bool error = false;
        for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()})
            error = hasErrorInTokenView(*field) || error;
        if (error) {
            showAlert(std::make_shared<ui::AlertView>(
                localized("kError"), localized("kInvalidEmailAddressFound"), delegate, localized("kNo"),
                std::vector<std::string>{localized("kYes")}));
            return;
        }
        if (subjectLabel_->tag() == kSubjectLabelTagPlaceholder) {
            showAlert(std::make_shared<ui::AlertView>(
                localized("kNoSubjectTitle"), localized("kEmptySubjectFound"), delegate,
                localized("kCancelButtonTitle"), std::vector<std::string>{localized("kSendButtonTitle")}));
            return;
        }
    }
    // "Send anyway" after the address alert: what is still typed and
    // invalid stays behind, the valid lozenges go.
    if (!hasRecipient()) {
        suppressAlertViewInTokenViews(false);
        evaluateSendButtonState();
        return;
    }
    handOver(false, bodyFieldView_->messageBody());
}

void ZPMessageComposeViewController::showAlert(std::shared_ptr<ui::AlertView> alert) {
    alert_ = std::move(alert);
    alert_->show();
}

void ZPMessageComposeViewController::clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (&alert != alert_.get()) return;
    alert_.reset();
    suppressAlertViewInTokenViews(false);
    if (buttonIndex == 1) sendMessage(false);
}

// ---- the resize sheet --------------------------------------------------------------------------

void ZPMessageComposeViewController::showResizeImageActionSheetWithTag(int tag) {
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
    resizeImageActionSheet_->setTag(tag);
    resizeImageActionSheet_->showInView(*view());
}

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
        default:
            resizeImageActionSheet_.reset();
            return;
    }
    resizeImageActionSheet_.reset();
    endEditing();
    if (auto* navigation = navigationController()) navigation->view()->addSubview(activityOverlay_);
    const auto carryOn = [tag](ZPMessageComposeViewController& screen) {
        screen.activityOverlay_->removeFromSuperview();
        if (tag == kResizeBeforeSendActionSheetTag) {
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
        dispatch::Queue::global(dispatch::Priority::Default)->async(onMain(carryOn));
    }
}

// ---- sheets ---------------------------------------------------------------------------------------

void ZPMessageComposeViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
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
    if (!isComposedMessageDirty()) {
        suppressAlertViewInTokenViews(true);
        dismissCompose({});
        return;
    }
    if (draftActionSheet_ && draftActionSheet_->isVisible()) {
        // A second tap closes the sheet.
        auto sheet = std::move(draftActionSheet_);
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
        return;
    }
    draftActionSheet_ = std::make_shared<ui::ActionSheet>(
        "", std::shared_ptr<ui::ActionSheetDelegate>(shared_from_this(), this),
        localized("kKeepWritingButtonTitle"), localized("kDoNotSaveButtonTitle"),
        std::vector<std::string>{localized("kSaveButtonTitle")});
    draftActionSheet_->setTag(kDraftActionSheetTag);
    if (const auto& item = navigationItem().leftBarButtonItem()) {
        draftActionSheet_->showFromBarButtonItem(*item, true);
    }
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
            dismissCompose(onMain(
                [](ZPMessageComposeViewController& screen) { screen.suppressAlertViewInTokenViews(false); }));
            break;
        default:
            break;
    }
}

void ZPMessageComposeViewController::willSaveDraft() {
    // A picture still being prepared would be left out of the draft: the
    // keep waits behind the overlay until none is pending.
    if (attachments_->hasPendingAttachments()) {
        if (keepWaitingForPictures_) return;
        keepWaitingForPictures_ = true;
        endEditing();
        if (auto* navigation = navigationController()) navigation->view()->addSubview(activityOverlay_);
        return;
    }
    if (attachments_->collection()->shouldResizeAttachments()) {
        showResizeImageActionSheetWithTag(kResizeBeforeDraftActionSheetTag);
        return;
    }
    saveDraft();
}

void ZPMessageComposeViewController::saveDraft() {
    if (saving_) return;
    // The one body form, as sent: kept drafts are not escaped again.
    handOver(true, bodyFieldView_->messageBody());
}

// ---- the hand-over ----------------------------------------------------------------------------------

void ZPMessageComposeViewController::handOver(bool draft, std::string body) {
    if (!currentAccount_) {
        LOG_ERROR("no account to save the message in");
        saveFinished(draft, Error{mailprocessing::kZPMailSaverErrorDomain, 1, "no account"});
        return;
    }
    mailprocessing::ZPComposedMail mail;
    mail.accountObjectID = currentAccount_->objectID();
    mail.messageManagedObjectID = messageManagedObjectID_;
    mail.messageType = static_cast<ZPMessageType>(messageTypeForSaving());
    mail.refFid = refFid_.value_or("");
    mail.refMid = refMid_.value_or("");
    mail.fromEmail = recordsEnvironment()->currentUserID().value_or("");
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
        *answer = result;
        finish();
    };
    saving_ = true;
    evaluateSendButtonState();
    endEditing();
    if (draft) {
        mailprocessing::ZPDraftSaver::create(std::move(mail))->saveMail();
    } else {
        mailprocessing::ZPOutboxSaver::create(std::move(mail))->saveMail();
    }
}

void ZPMessageComposeViewController::saveFinished(bool draft, const Result<store::ObjectID>& result) {
    saving_ = false;
    if (!result.ok()) {
        LOG_ERROR("the message could not be stored: {}", result.error().description);
        suppressAlertViewInTokenViews(false);
        evaluateSendButtonState();
        showAlert(std::make_shared<ui::AlertView>(localized("kError"), localized(kComposeSaveFailedKey),
                                                  std::weak_ptr<ui::AlertViewDelegate>(), localized("kOK")));
        return;
    }
    if (draft) messageManagedObjectID_ = result.value();
    suppressAlertViewInTokenViews(true);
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
        if (draft) {
            if (list->currentFolder()) list->loadSelectedMessageOntoSharedDetailsViewController();
        } else if (editedDraft) {
            // The pane leaves the draft that has just gone.
            if (auto* selection = list->selectionDelegate())
                selection->loadFirstMessageOnSharedDetailsViewController();
        }
    });
}

void ZPMessageComposeViewController::endEditing() {
    if (!isViewLoaded()) return;
    if (auto* window = dynamic_cast<ui::Window*>(view()->window())) {
        if (auto* responder = window->firstResponder();
            responder && responder->isDescendantOfView(view().get()))
            responder->resignFirstResponder();
    }
}

void ZPMessageComposeViewController::dismissCompose(std::function<void()> afterDismissal) {
    if (auto* presenting = presentingViewController()) {
        presenting->dismissViewControllerAnimated(true, std::move(afterDismissal));
    } else if (afterDismissal) {
        afterDismissal();
    }
}

}  // namespace pellam::messagecompose
