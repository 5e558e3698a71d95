// Pictures into the compose screen: the attach button's sheet, the photo
// library through the platform's picker ("Take Photo" only where a camera
// is there, which this platform has none of), and what becomes of a picked picture: a
// pending tile at once, its data once the picker has closed, or an error
// tile and a word to the person when the chosen file gave no picture.
#include <utility>

#include "MessageCompose/ZPMessageComposeViewController.h"
#include "app/Common/ZPFullScreenModalActivityOverlay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::messagecompose {

namespace {

const char* failureMessageKey(ui::ImagePickerFailureReason reason) {
    switch (reason) {
        case ui::ImagePickerFailureReason::TooLarge:
            return "kPictureTooLargeMessage";
        case ui::ImagePickerFailureReason::NotAPicture:
            return "kPictureNotAPictureMessage";
        case ui::ImagePickerFailureReason::Unreadable:
            break;
    }
    return "kPictureUnreadableMessage";
}

}  // namespace

void ZPMessageComposeViewController::cameraButtonClicked() {
    PELLAM_UI_CHECK_MAIN("the compose screen");
    logComposeAction("attachmentCamera");
    if (cameraActionSheet_ && cameraActionSheet_->isVisible()) return;
    if (!cameraActionSheet_) {
        // A choice that could only do nothing is not offered: without a
        // camera the sheet holds the library alone.
        std::vector<std::string> choices;
        if (ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera))
            choices.push_back(localized("kTakePhotoButtonTitle"));
        choices.push_back(localized("kChooseFromLibraryButtonTitle"));
        cameraActionSheet_ = std::make_shared<ui::ActionSheet>(
            "", std::shared_ptr<ui::ActionSheetDelegate>(shared_from_this(), this),
            localized("kCancelButtonTitle"), std::nullopt, std::move(choices));
        cameraActionSheet_->setTag(kCameraActionSheetTag);
    }
    // The button lies in the subject row: its frame in the screen's view.
    ui::Rect from = attachButton_->frame();
    from.origin.y += subjectView_->frame().origin.y;
    from.origin.y -= mainScrollView_->contentOffset().y;
    cameraActionSheet_->showFromRect(from, *view(), true);
}

void ZPMessageComposeViewController::cameraActionSheetClickedButtonAtIndex(ui::ActionSheet& sheet,
                                                                           int buttonIndex) {
    if (buttonIndex < 0 || buttonIndex == sheet.cancelButtonIndex()) return;
    const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
    if (title == localized("kChooseFromLibraryButtonTitle")) {
        didSelectChooseFromLibraryOption();
    } else if (title == localized("kTakePhotoButtonTitle")) {
        didSelectTakePhotoOption();
    }
}

void ZPMessageComposeViewController::didSelectChooseFromLibraryOption() {
    logComposeAction("attachmentLibrary");
    presentImagePickerControllerWithSourceType(ui::ImagePickerSourceType::PhotoLibrary);
}

void ZPMessageComposeViewController::didSelectTakePhotoOption() {
    logComposeAction("attachmentCamera");
    presentImagePickerControllerWithSourceType(ui::ImagePickerSourceType::Camera);
}

void ZPMessageComposeViewController::presentImagePickerControllerWithSourceType(
    ui::ImagePickerSourceType sourceType) {
    PELLAM_UI_CHECK_MAIN("the compose screen");
    if (!ui::ImagePickerController::isSourceTypeAvailable(sourceType)) return;
    // One chooser at a time: a second choice while one shows is ignored.
    if (imagePickerController_ && imagePickerController_->isShowing()) return;
    if (imagePickerController_ && imagePickerController_->delegate() == this)
        imagePickerController_->setDelegate(nullptr);
    imagePickerController_ = std::make_shared<ui::ImagePickerController>();
    imagePickerController_->setDelegate(this);
    imagePickerController_->setSourceType(sourceType);
    imagePickerController_->present();
}

void ZPMessageComposeViewController::didFinishPickingImage(ui::ImagePickerController& picker,
                                                           const ui::PickedImage& picked) {
    if (&picker != imagePickerController_.get()) return;
    logComposeAction("attachmentAdded");
    const std::string id = attachments_->addPendingPicture(picked.image);
    imagePickerController_.reset();
    // The chooser has closed; the data is made on the next turn, as after
    // the phone's picker has gone.
    const ui::ImagePtr image = picked.image;
    const std::string name = picked.name;
    onMain([id, image, name](ZPMessageComposeViewController& screen) {
        const bool wasPending = screen.attachments_->pendingAttachmentThumbnails().count(id) > 0;
        if (!screen.attachments_->setImageDataForAttachment(image, id, name) && wasPending)
            screen.showPictureFailure({ui::ImagePickerFailureReason::NotAPicture, name});
    })();
}

void ZPMessageComposeViewController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    if (&picker != imagePickerController_.get()) return;
    imagePickerController_.reset();
}

void ZPMessageComposeViewController::imagePickerControllerDidFail(ui::ImagePickerController& picker,
                                                                  const ui::ImagePickerFailure& failure) {
    if (&picker != imagePickerController_.get()) return;
    imagePickerController_.reset();
    logComposeAction("attachmentFailed");
    showPictureFailure(failure);
}

void ZPMessageComposeViewController::showPictureFailure(const ui::ImagePickerFailure& failure) {
    std::string message = localized(failureMessageKey(failure.reason));
    if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, failure.name);
    showAlert(std::make_shared<ui::AlertView>(localized("kPictureNotAddedTitle"), message,
                                              std::weak_ptr<ui::AlertViewDelegate>(), localized("kOK")));
}

void ZPMessageComposeViewController::picturesSettled() {
    if (!keepWaitingForPictures_ || attachments_->hasPendingAttachments()) return;
    keepWaitingForPictures_ = false;
    if (activityOverlay_) activityOverlay_->removeFromSuperview();
    willSaveDraft();
}

}  // namespace pellam::messagecompose
