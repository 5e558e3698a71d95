/*
 * Passes the contacts placeholder's fixed title and text to the base class constructor.
 */
#include "app/RootViewController/ZPMainUIPlaceholders.h"

namespace pellam::app {

ZPContactsListPlaceholderViewController::ZPContactsListPlaceholderViewController()
    : ZPPlaceholderViewController("Contacts", "The contacts list comes here.") {}

}  // namespace pellam::app
