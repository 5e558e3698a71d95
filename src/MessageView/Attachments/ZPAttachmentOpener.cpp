#include "MessageView/Attachments/ZPAttachmentOpener.h"

#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

void ZPAttachmentOpener::openAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                        const std::string& mimeType, const std::optional<std::string>& url) {
    PELLAM_UI_CHECK_MAIN("the attachment opener");
    if (!attachment) return;
    const auto& presentModal = ZPMessageDetailViewController::shell().presentModal;
    if (!presentModal) return;
    // An attachment without an address still opens: the viewer refuses the
    // empty address and says it could not open it.
    auto viewer = ZPSingleAttachmentViewController::inAppWebViewControllerWithURL(url.value_or(""), mimeType);
    viewer->setAttachment(attachment);
    viewer->setErrorMessage(Bundle::main().localizedString(kErrorOpenAttachmentKey));
    presentModal(viewer, true);
}

}  // namespace pellam::messageview
