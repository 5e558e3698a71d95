/*
 * Finds out what a reset would erase and words the alert that asks about it. unsentMailInContext
 * collects subjects and a count from the store, resetConfirmationText turns them into localized
 * text, and resetConfirmationAlert puts that text on an alert. The three steps pass plain values
 * along, so the wording can be produced without a store or a screen.
 */
#include "app/Settings/ZPResetConfirmation.h"

#include <algorithm>
#include <utility>

#include "DataModel/PellamModel.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam::app {

namespace {

// The table's "%@" replaced by `value`.
std::string filled(std::string_view key, const std::string& value) {
    std::string text = localized(key);
    // Only the first placeholder is replaced, and a text without one comes back unchanged, without
    // the value.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

std::vector<std::shared_ptr<ZPMessage>> messagesInFolder(store::Context& context, const char* fid) {
    auto predicate = store::Predicate::parse("folder.fid = %@", {store::Value(std::string(fid))});
    if (!predicate) return {};
    store::FetchRequest request(datamodel::kEntityMessage);
    request.predicate = *predicate;
    // Ascending by received date, which gives the oldest-first order that ZPUnsentMail promises.
    request.sortDescriptors = {store::SortDescriptor{"received", true}};
    auto fetched = context.fetch(request);
    if (!fetched) {
        LOG_ERROR("Cannot read the messages of {}: {}", fid, fetched.error().description);
        return {};
    }
    return recordsCast<ZPMessage>(*fetched);
}

std::string subjectOf(const ZPMessage& message) {
    auto subject = message.subject().value_or("");
    return subject.empty() ? localized("kResetAppConfirmNoSubject") : subject;
}

// “One”, “Two” and 3 more.
std::string namedList(const std::vector<std::string>& subjects) {
    std::string text;
    // With seven subjects, five are quoted with commas between them, and the remainder, 7 - 5 = 2,
    // fills the "more" text. With five or fewer, nothing is added after the list.
    const std::size_t listed = std::min(subjects.size(), kZPResetConfirmationListedSubjects);
    for (std::size_t i = 0; i < listed; ++i) {
        if (i) text += ", ";
        text += "\u201c" + subjects[i] + "\u201d";
    }
    if (subjects.size() > listed)
        text += " " + filled("kResetAppConfirmMore", std::to_string(subjects.size() - listed));
    return text;
}

}  // namespace

ZPUnsentMail unsentMailInContext(const ContextPtr& context) {
    ZPUnsentMail unsent;
    if (!context) return unsent;
    // performAndWait returns only when the block has run, so the block can fill the local result
    // by reference.
    context->performAndWait([&] {
        // A message with no sent flag counts as unsent, so it is named rather than passed over.
        for (const auto& message : messagesInFolder(*context, kOutboxFolderID))
            if (!message->sent().value_or(false)) unsent.outboxSubjects.push_back(subjectOf(*message));
        // The type is a set of bits, so a draft is picked by testing its one bit, whatever others
        // are set. A message without a type counts as 0 and is left out.
        for (const auto& message : messagesInFolder(*context, kDraftFolderID))
            if (message->msgType().value_or(0) & kZPMessageTypeDraftSave)
                unsent.draftSubjects.push_back(subjectOf(*message));
        auto pending = context->count(store::FetchRequest(datamodel::kEntityLocallyModifiedMessage));
        if (pending) unsent.pendingChanges = *pending;
    });
    return unsent;
}

ZPResetConfirmationText resetConfirmationText(const ZPUnsentMail& unsent) {
    ZPResetConfirmationText text;
    text.title = localized("kResetAppConfirmTitle");
    text.message = localized("kResetAppConfirmMessage");
    // The heading for the losses appears only when at least one line will follow it. With two
    // Outbox messages, no drafts and 3 pending changes, the message is the base text, a blank
    // line, the heading, the Outbox line and the line with "3".
    if (!unsent.empty()) text.message += "\n\n" + localized("kResetAppConfirmLost");
    if (!unsent.outboxSubjects.empty())
        text.message += "\n" + filled("kResetAppConfirmUnsentMessages", namedList(unsent.outboxSubjects));
    if (!unsent.draftSubjects.empty())
        text.message += "\n" + filled("kResetAppConfirmUnsavedDrafts", namedList(unsent.draftSubjects));
    if (unsent.pendingChanges)
        text.message +=
            "\n" + filled("kResetAppConfirmPendingChanges", std::to_string(unsent.pendingChanges));
    text.cancelButton = localized("kCancelButtonTitle");
    text.resetButton = localized("kReset");
    return text;
}

std::shared_ptr<ui::AlertView> resetConfirmationAlert(const ZPUnsentMail& unsent,
                                                      std::weak_ptr<ui::AlertViewDelegate> delegate) {
    const auto text = resetConfirmationText(unsent);
    auto alert =
        std::make_shared<ui::AlertView>(text.title, text.message, std::move(delegate), text.cancelButton,
                                        std::vector<std::string>{text.resetButton});
    // Reset is the only button besides Cancel, so the first other button is Reset.
    alert->setDestructiveButtonIndex(alert->firstOtherButtonIndex());
    return alert;
}

}  // namespace pellam::app
