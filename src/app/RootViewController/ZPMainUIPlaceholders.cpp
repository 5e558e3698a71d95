#include "app/RootViewController/ZPMainUIPlaceholders.h"

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "app/Common/ZPGraphicManip.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::app {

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

ZPContactsListPlaceholderViewController::ZPContactsListPlaceholderViewController()
    : ZPPlaceholderViewController("Contacts", "The contacts list comes here.") {}

}  // namespace pellam::app
