// A recipient lozenge of the compose fields, with what the address
// validator said of its address. A deliverable one looks like any lozenge
// and is sent with its domain in ASCII; one whose domain passes for another
// shows that ASCII form, whatever name it came with, and keeps what was
// written as the recipient's name. A name that reads as another address
// is neither shown nor sent: the lozenge shows the address it sends to. One
// the validator refused keeps its
// place in the field, as written: a pale red pill with dark red text and a
// "!" mark (readable without telling the colours apart), that the field
// explains when tapped. Send refuses a message holding one; a kept draft
// keeps it as it stands.
#pragma once

#include <optional>
#include <string>

#include "Common/ZPEmailAddressValidator.h"
#include "Contacts/ZPMessageComposeLozengeView.h"

namespace pellam {

inline constexpr const char* kLozengeUndeliverableBackgroundImageName = "contact-lozenge-undeliverable";
inline constexpr const char* kLozengeUndeliverableMarkImageName = "bg-lozenges-undeliverable";

class ZPComposeRecipientLozengeView : public ZPMessageComposeLozengeView {
  public:
    ZPComposeRecipientLozengeView(const ui::Rect& frame, const std::string& email,
                                  const std::optional<std::string>& text, ZPEmailAddressVerdict verdict);

    bool isDeliverable() const { return verdict_.valid(); }
    const ZPEmailAddressVerdict& verdict() const { return verdict_; }
    // Why the address cannot be delivered to, in the user's words; empty for
    // a deliverable one.
    std::string undeliverableReason() const;

    // The recipient as it leaves the client: the name shown (for an address
    // that passes for another, the name written or else the address as
    // written; for a name that reads as another address, the address), and the address with its domain in
    // ASCII (as written when it is not deliverable).
    ZPRecipientInfo recipientInfoForSending() const;
    // The recipient as it was written: what editing the lozenge gives back.
    const ZPRecipientInfo& recipientInfoAsWritten() const { return written_; }

  private:
    bool hidesAnotherAddress_;
    ZPEmailAddressVerdict verdict_;
    ZPRecipientInfo written_;
};

}  // namespace pellam
