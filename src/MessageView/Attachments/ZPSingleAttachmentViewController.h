// One attachment in the in-app web viewer, when the slide show is not used.
// The page is mail content whatever the address: it is given the bytes the
// attachment content rules allow and runs nothing. A picture can be saved to
// the photo album: the save button is disabled until the picture has loaded
// and hidden for anything that is no picture. Saving closes the viewer at
// once and saves the very bytes the page showed; a save that fails is told
// in an alert over whatever screen is in front by then. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "MessageView/Common/InAppWebViewController.h"
#include "platform/ui/ActionSheet.h"

namespace pellam::messageview {

inline constexpr const char* kSavePhotoToCameraRollKey = "kSavePhotoToCameraRoll";
inline constexpr const char* kSavePhotoFailedKey = "kSavePhotoFailed";
inline constexpr const char* kErrorOpenAttachmentKey = "kErrorOpenAttachment";
inline constexpr const char* kDownloadAttachmentsIconName = "btn-download-attachments-active";

class ZPSingleAttachmentViewController : public InAppWebViewController, public ui::ActionSheetDelegate {
  public:
    static std::shared_ptr<ZPSingleAttachmentViewController> inAppWebViewControllerWithURL(
        std::string url, std::string mimeType) {
        return makeWithURL<ZPSingleAttachmentViewController>(std::move(url), std::move(mimeType));
    }

    std::string className() const override { return "ZPSingleAttachmentViewController"; }

    // The attachment shown: a download address's bytes come through the
    // attachment cache for it, and its name names the saved picture.
    const std::shared_ptr<ZPAttachment>& attachment() const { return attachment_; }
    void setAttachment(std::shared_ptr<ZPAttachment> attachment) { attachment_ = std::move(attachment); }

    // The save button's action: the sheet that offers saving.
    void onShare();
    // Closes the viewer and saves the picture shown.
    void onSaveAttachment();

    void webViewDidFinishLoad(ui::WebView& webView) override;

    // ---- ActionSheetDelegate --------------------------------------------------------
    using InAppWebViewController::clickedButtonAtIndex;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;

  protected:
    ui::WebContentKind webContentKind() const override { return ui::WebContentKind::Mail; }
    std::shared_ptr<ZPAttachment> contentAttachment() const override { return attachment_; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    std::shared_ptr<ZPAttachment> attachment_;
    bool pageLoaded_ = false;
};

}  // namespace pellam::messageview
