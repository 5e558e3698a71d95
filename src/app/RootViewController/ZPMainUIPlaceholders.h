// The plain screen standing where the contacts list goes until it is
// built. It keeps what the coordinators hand it (whether to select the
// first contact) so that their placing can be seen and checked; it lists
// nothing.
#pragma once

#include <string>

#include "app/Placeholder/ZPPlaceholderViewController.h"

namespace pellam::app {

// The contacts list until it is built.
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
