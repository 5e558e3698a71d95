// What a reset would lose that the service does not hold yet, and the text
// that asks the user to confirm the reset with it named: mail waiting in
// the Outbox, drafts waiting to be saved and triage changes not yet pushed
// exist only on this device, and a reset erases them for good.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/ContextAccess.h"
#include "platform/ui/AlertView.h"

namespace pellam::app {

// The most subjects one list names; the rest are counted.
inline constexpr std::size_t kZPResetConfirmationListedSubjects = 5;

struct ZPUnsentMail {
    std::vector<std::string> outboxSubjects;  // unsent messages, oldest first
    std::vector<std::string> draftSubjects;   // drafts not saved on the service, oldest first
    std::size_t pendingChanges = 0;           // triage changes not pushed yet

    bool empty() const { return outboxSubjects.empty() && draftSubjects.empty() && pendingChanges == 0; }
};

// Reads the store inside `context` (the caller's own, on its queue); with no
// context, nothing.
ZPUnsentMail unsentMailInContext(const ContextPtr& context);

// The confirmation's title, message and the titles of its two buttons.
struct ZPResetConfirmationText {
    std::string title;
    std::string message;
    std::string cancelButton;
    std::string resetButton;
};
ZPResetConfirmationText resetConfirmationText(const ZPUnsentMail& unsent);

// The confirmation with that text, not yet shown. Reset wipes the device
// and signs out: it is the destructive button, and Cancel the default (the
// one Return presses).
std::shared_ptr<ui::AlertView> resetConfirmationAlert(const ZPUnsentMail& unsent,
                                                      std::weak_ptr<ui::AlertViewDelegate> delegate);

}  // namespace pellam::app
