#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "DataModel/ZPAttachment.h"
#include "app/Common/AlertViewCallback.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

// Whether the type's part before the first "/" is "image", in any case.
bool isImageType(const std::string& mimeType) {
    std::string major = mimeType.substr(0, mimeType.find('/'));
    std::transform(major.begin(), major.end(), major.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return major == "image";
}

// The name a saved picture is offered: the attachment's, else the last part
// of its address.
std::string suggestedName(const std::shared_ptr<ZPAttachment>& attachment, const std::string& url) {
    if (attachment && attachment->name() && !attachment->name()->empty()) return *attachment->name();
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

void ZPSingleAttachmentViewController::viewDidLoad() {
    InAppWebViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    app::ZPGraphicManip::setupNavBarButton(
        *rightButton(), ui::Image::imageNamed(kDownloadAttachmentsIconName),
        {this, "onShare", [weakSelf] {
             if (auto self = weakSelf.lock()) static_cast<ZPSingleAttachmentViewController&>(*self).onShare();
         }});
}

void ZPSingleAttachmentViewController::viewWillAppear(bool animated) {
    InAppWebViewController::viewWillAppear(animated);
    app::ZPTracker::sharedInstance().logScreenViewWithSpaceID(app::kZPSpaceIDAttachmentViewer);
    // Only a picture can be saved, and only once it is there.
    const bool image = isImageType(mimeType());
    rightButton()->setHidden(!image);
    rightButton()->setEnabled(image && pageLoaded_);
}

void ZPSingleAttachmentViewController::webViewDidFinishLoad(ui::WebView& webView) {
    InAppWebViewController::webViewDidFinishLoad(webView);
    pageLoaded_ = true;
    if (!rightButton()->isHidden()) rightButton()->setEnabled(true);
}

void ZPSingleAttachmentViewController::onShare() {
    PELLAM_UI_CHECK_MAIN("the attachment viewer");
    dismissActionSheet();
    std::shared_ptr<ui::ActionSheetDelegate> self(shared_from_this(), this);
    auto sheet = std::make_shared<ui::ActionSheet>(
        std::string(), self, localized(app::kCancelButtonTitleKey), std::nullopt,
        std::vector<std::string>{localized(kSavePhotoToCameraRollKey)});
    setShareButtonActionSheet(sheet);
    sheet->showInView(*view());
}

void ZPSingleAttachmentViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (&sheet == shareButtonActionSheet().get()) setShareButtonActionSheet(nullptr);
    if (buttonIndex != sheet.firstOtherButtonIndex()) return;
    app::ZPTracker::sharedInstance().logEvent("attachmentSaved", app::kZPSpaceIDAttachmentViewer);
    onSaveAttachment();
}

void ZPSingleAttachmentViewController::onSaveAttachment() {
    PELLAM_UI_CHECK_MAIN("the attachment viewer");
    // What the page showed is what is saved: the record's cache file may
    // not exist (an attachment being composed, a local copy), and bytes
    // read again could be other bytes.
    const auto& shown = shownContent();
    if (shown && isImageType(mimeType())) {
        saveAttachmentImageToAlbum(
            shown->data, suggestedName(attachment_, url()), [](Result<std::string> saved) {
                // The viewer has gone: the word that it was saved shows over
                // whatever is in front.
                if (saved) {
                    showPhotoSavedSign(*saved);
                    return;
                }
                // The viewer has gone: the alert shows over whatever is in front.
                auto alert = std::make_shared<ui::AlertView>(
                    localized(kZorvelMailKey), localized(kSavePhotoFailedKey),
                    std::weak_ptr<ui::AlertViewDelegate>(), localized(kCloseButtonKey));
                alert->show();
            });
    } else {
        LOG_ERROR("Failed to save image to photos gallery, error: {}", "nothing shown to save");
    }
    if (auto* presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true);
}

}  // namespace pellam::messageview
