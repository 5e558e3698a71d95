#include "MessageCompose/Token/ZPComposeRecipientLozengeView.h"

#include <cmath>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Image.h"

namespace pellam {

namespace {

const ui::Color kUndeliverableTitleColor = ui::Color::rgba8(158, 24, 24);

ui::ImagePtr undeliverableMark(const ZPEmailAddressVerdict& verdict) {
    if (verdict.valid()) return nullptr;
    return ui::Image::imageNamed(kLozengeUndeliverableMarkImageName);
}

}  // namespace

ZPComposeRecipientLozengeView::ZPComposeRecipientLozengeView(const ui::Rect& frame, const std::string& email,
                                                             const std::optional<std::string>& text,
                                                             ZPEmailAddressVerdict verdict)
    : ZPMessageComposeLozengeView(frame, email, text, undeliverableMark(verdict)),
      verdict_(std::move(verdict)) {
    if (isDeliverable()) return;
    // The selected and highlighted looks stay the field's own blue, white
    // text on it: the mark still tells the address apart there.
    if (const auto image = ui::Image::imageNamed(kLozengeUndeliverableBackgroundImageName)) {
        setBackgroundImage(ui::Image::stretchableImage(image, std::floor(image->size.width / 2), 0),
                           ui::ControlStateNormal);
    }
    setTitleColor(kUndeliverableTitleColor, ui::ControlStateNormal);
}

std::string ZPComposeRecipientLozengeView::undeliverableReason() const {
    if (isDeliverable()) return {};
    std::string reason = Bundle::main().localizedString(reasonKeyForVerdict(verdict_));
    if (const auto at = reason.find("%@"); at != std::string::npos) reason.replace(at, 2, verdict_.character);
    return reason;
}

ZPRecipientInfo ZPComposeRecipientLozengeView::recipientInfoForSending() const {
    ZPRecipientInfo info = recipientInfo();
    if (isDeliverable()) info.email = verdict_.asciiAddress;
    return info;
}

}  // namespace pellam
