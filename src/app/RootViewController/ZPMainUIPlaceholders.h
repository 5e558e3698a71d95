// Plain screens standing where the compose screens and the contacts list
// go until they are built. They keep what the coordinators
// hand them (the folder, the message, the selection) so that the
// coordinators' placing can be seen and checked; they list nothing.
#pragma once

#include <memory>
#include <string>

#include "Toolbars/ZPToolbarActions.h"
#include "app/Placeholder/ZPPlaceholderViewController.h"
#include "platform/ui/View.h"

namespace pellam {
class ZPFolder;
class ZPMessage;
}  // namespace pellam

namespace pellam::app {

// The compose screens (new, reply, reply all, forward), with the message
// replied to or forwarded; its cancel button closes it.
class ZPComposePlaceholderViewController : public ZPPlaceholderViewController {
  public:
    ZPComposePlaceholderViewController(ZPComposeKind kind, std::shared_ptr<ZPMessage> message);
    std::string className() const override { return "ZPComposePlaceholderViewController"; }
    ZPComposeKind kind() const { return kind_; }
    const std::shared_ptr<ZPMessage>& message() const { return message_; }
    void cancel();

  protected:
    void viewDidLoad() override;

  private:
    ZPComposeKind kind_;
    std::shared_ptr<ZPMessage> message_;
};

class ZPContactsListPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    ZPContactsListPlaceholderViewController();
    std::string className() const override { return "ZPContactsListPlaceholderViewController"; }
    bool selectFirstContact() const { return selectFirstContact_; }
    void setSelectFirstContact(bool select) { selectFirstContact_ = select; }

  private:
    bool selectFirstContact_ = false;
};

}  // namespace pellam::app
