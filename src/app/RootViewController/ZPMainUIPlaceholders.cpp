#include "app/RootViewController/ZPMainUIPlaceholders.h"

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"

namespace pellam::app {

ZPMessageListPlaceholderViewController::ZPMessageListPlaceholderViewController()
    : ZPPlaceholderViewController("Mail", "The message list comes here."),
      bottomStatusView_(std::make_shared<ui::View>(ui::Rect{0, 0, 0, 0})) {}

void ZPMessageListPlaceholderViewController::setCurrentFolder(const std::shared_ptr<ZPFolder>& folder) {
    folder_ = folder;
    selected_.reset();
    setTitle(folder ? folder->name().value_or(folder->fid().value_or("Mail")) : std::string("Mail"));
}

void ZPMessageListPlaceholderViewController::clearMessageListForUserLogout() {
    folder_.reset();
    selected_.reset();
    setTitle("Mail");
}

ZPMessageDetailPlaceholderViewController::ZPMessageDetailPlaceholderViewController(
    const std::shared_ptr<ZPMessage>& message)
    : ZPPlaceholderViewController("Message", "The message comes here.") {
    loadNewMessage(message);
}

void ZPMessageDetailPlaceholderViewController::loadNewMessage(const std::shared_ptr<ZPMessage>& message) {
    message_ = message;
    setTitle(message ? message->subject().value_or("Message") : std::string("Message"));
}

ZPContactsListPlaceholderViewController::ZPContactsListPlaceholderViewController()
    : ZPPlaceholderViewController("Contacts", "The contacts list comes here.") {}

}  // namespace pellam::app
