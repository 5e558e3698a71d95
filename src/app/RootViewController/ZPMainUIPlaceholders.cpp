#include "app/RootViewController/ZPMainUIPlaceholders.h"

#include <algorithm>

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "app/Common/ZPGraphicManip.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::app {

namespace {

const void* cardKey(const std::shared_ptr<ZPMessage>& message) {
    if (const auto sender = message->sender()) return sender.get();
    return message.get();
}

}  // namespace

ZPCardSelectionsPlaceholderViewController::ZPCardSelectionsPlaceholderViewController()
    : ZPPlaceholderViewController("Cards", "The selected messages' cards come here.") {}

void ZPCardSelectionsPlaceholderViewController::didSelectCellWithMessage(
    const std::shared_ptr<ZPMessage>& message) {
    if (!message) return;
    auto& card = cards_[cardKey(message)];
    if (std::find(card.begin(), card.end(), message) == card.end()) card.push_back(message);
}

void ZPCardSelectionsPlaceholderViewController::didSelectAllCellsWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    for (const auto& message : messages) didSelectCellWithMessage(message);
}

void ZPCardSelectionsPlaceholderViewController::didDeSelectCellWithMessage(
    const std::shared_ptr<ZPMessage>& message) {
    if (!message) return;
    const auto card = cards_.find(cardKey(message));
    if (card == cards_.end()) return;
    std::erase(card->second, message);
    if (card->second.empty()) cards_.erase(card);
}

void ZPCardSelectionsPlaceholderViewController::didDeSelectCellsWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    for (const auto& message : messages) didDeSelectCellWithMessage(message);
}

void ZPCardSelectionsPlaceholderViewController::runWhenConfirmationIsFinished(std::function<void()> block) {
    if (!block) return;
    if (confirmationPending_)
        afterConfirmation_.push_back(std::move(block));
    else
        block();
}

void ZPCardSelectionsPlaceholderViewController::setConfirmationPending(bool pending) {
    confirmationPending_ = pending;
    if (pending) return;
    auto blocks = std::move(afterConfirmation_);
    afterConfirmation_.clear();
    for (auto& block : blocks) block();
}

namespace {

std::string composeTitle(ZPComposeKind kind) {
    switch (kind) {
        case ZPComposeKind::Reply:
            return "Reply";
        case ZPComposeKind::ReplyAll:
            return "Reply All";
        case ZPComposeKind::Forward:
            return "Forward";
        case ZPComposeKind::New:
            break;
    }
    return "New Message";
}

}  // namespace

ZPComposePlaceholderViewController::ZPComposePlaceholderViewController(ZPComposeKind kind,
                                                                       std::shared_ptr<ZPMessage> message)
    : ZPPlaceholderViewController(composeTitle(kind), "Writing a message comes here."),
      kind_(kind),
      message_(std::move(message)) {}

void ZPComposePlaceholderViewController::viewDidLoad() {
    ZPPlaceholderViewController::viewDidLoad();
    navigationItem().setLeftBarButtonItem(ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed("icn-cancel"), {this, "cancel", [this] { cancel(); }}));
}

void ZPComposePlaceholderViewController::cancel() {
    if (auto* presenting = presentingViewController()) presenting->dismissViewControllerAnimated(true);
}

ZPFullscreenPlaceholderViewController::ZPFullscreenPlaceholderViewController(
    std::shared_ptr<ZPMessage> message)
    : ZPPlaceholderViewController(message ? message->subject().value_or("") : std::string(),
                                  "Full-screen reading of the message comes here."),
      message_(std::move(message)) {}

void ZPFullscreenPlaceholderViewController::viewDidLoad() {
    ZPPlaceholderViewController::viewDidLoad();
    navigationItem().setLeftBarButtonItem(ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed("icn-cancel"), {this, "close", [this] { close(); }}));
}

void ZPFullscreenPlaceholderViewController::close() {
    if (auto* presenting = presentingViewController()) presenting->dismissViewControllerAnimated(true);
}

ZPContactsListPlaceholderViewController::ZPContactsListPlaceholderViewController()
    : ZPPlaceholderViewController("Contacts", "The contacts list comes here.") {}

}  // namespace pellam::app
