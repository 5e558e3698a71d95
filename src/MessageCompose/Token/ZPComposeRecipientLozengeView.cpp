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

// An address that passes for another shows what it is: its ASCII form.
const std::string& shownAddress(const std::string& email, const ZPEmailAddressVerdict& verdict) {
    return verdict.looksLikeAnother ? verdict.asciiAddress : email;
}

// A name that reads as another address ("boss@company.example"
// <other@evil.example>) would have the lozenge read as someone it does not
// send to. The name is of no use beside the address it contradicts.
bool hidesAnotherAddress(const std::optional<std::string>& text, const std::string& email,
                         const ZPEmailAddressVerdict& verdict) {
    if (!text || !nameHidesAnotherAddress(*text, email)) return false;
    return verdict.asciiAddress.empty() || nameHidesAnotherAddress(*text, verdict.asciiAddress);
}

std::optional<std::string> shownText(const std::optional<std::string>& text, const std::string& email,
                                     const ZPEmailAddressVerdict& verdict) {
    return verdict.looksLikeAnother || hidesAnotherAddress(text, email, verdict) ? std::nullopt : text;
}

}  // namespace

ZPComposeRecipientLozengeView::ZPComposeRecipientLozengeView(const ui::Rect& frame, const std::string& email,
                                                             const std::optional<std::string>& text,
                                                             ZPEmailAddressVerdict verdict)
    : ZPMessageComposeLozengeView(frame, shownAddress(email, verdict), shownText(text, email, verdict),
                                  undeliverableMark(verdict)),
      hidesAnotherAddress_(hidesAnotherAddress(text, email, verdict)),
      verdict_(std::move(verdict)),
      written_(text && !text->empty() ? *text : email, email) {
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
    ZPRecipientInfo info = written_;
    // Nor does it go out with the message, where it would mislead the
    // other recipients in the same way.
    if (hidesAnotherAddress_) info.name = info.email;
    if (isDeliverable()) info.email = verdict_.asciiAddress;
    return info;
}

}  // namespace pellam
