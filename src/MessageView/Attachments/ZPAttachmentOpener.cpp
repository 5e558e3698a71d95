/*
 * Picks the viewer for a tapped attachment and hands it to the shell's presentModal. The slide
 * show is tried first and returns once presented; with the feature off, no message, or the
 * attachment not in its message's list, control falls through to the single viewer.
 */
#include "MessageView/Attachments/ZPAttachmentOpener.h"

#include <algorithm>

#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Common/ZPNavigationController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

void ZPAttachmentOpener::openAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                        const std::string& mimeType, const std::optional<std::string>& url) {
    PELLAM_UI_CHECK_MAIN("the attachment opener");
    if (!attachment) return;
    const auto& presentModal = ZPMessageDetailViewController::shell().presentModal;
    // With no presenter set in the shell nothing is built, and the tap has no effect.
    if (!presentModal) return;
    if (app::ZPFeatureFlag::sharedInstance().featureEnabled(app::ZPFeatureAttachmentSlideShow)) {
        const auto message = attachment->message();
        auto attachments = message ? message->attachments() : std::vector<std::shared_ptr<ZPAttachment>>();
        // Compares pointers, not contents: another object standing for the same attachment is not
        // found and opens in the single viewer. A missing message gives an empty list, which ends
        // the same way.
        const auto found = std::find(attachments.begin(), attachments.end(), attachment);
        if (found != attachments.end()) {
            // Worked out before the list is moved into the slide show, since `found` points into
            // it; the third attachment gives 2.
            const auto index = static_cast<std::uint32_t>(found - attachments.begin());
            auto slideShow =
                std::make_shared<ZPAttachmentSlideShowViewController>(std::move(attachments), index);
            presentModal(std::make_shared<app::ZPNavigationController>(slideShow), true);
            return;
        }
    }
    // An attachment without an address still opens: the viewer refuses the
    // empty address and says it could not open it.
    auto viewer = ZPSingleAttachmentViewController::inAppWebViewControllerWithURL(url.value_or(""), mimeType);
    viewer->setAttachment(attachment);
    viewer->setErrorMessage(Bundle::main().localizedString(kErrorOpenAttachmentKey));
    presentModal(viewer, true);
}

}  // namespace pellam::messageview
