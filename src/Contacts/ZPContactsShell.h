// What the contacts screens need of the application above them: the
// sidebar's modal presentation, the drawer, the tablet's detail-pane
// placeholder and a new message to a contact. The app fills it at start;
// an unset member logs and does nothing visible, as said beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Contacts/ZPContact.h"
#include "platform/ui/ViewController.h"

namespace pellam {

struct ZPContactsShell {
    // Presents a screen over everything through the sidebar's container, and
    // takes it away again. Unset: nothing is presented.
    std::function<void(ui::ViewControllerPtr, bool animated)> presentModal;
    std::function<void(bool animated)> dismissModal;
    // Opens the drawer from the screen's top navigation controller. Unset:
    // nothing opens.
    std::function<void(ui::ViewController& screen)> revealSidebar;
    // The tablet's detail pane when a search finds nobody. Unset: the pane
    // keeps what it shows.
    std::function<ui::ViewControllerPtr()> makeEmptySearchPlaceholder;
    // A new message to the contact's one address, presented in a navigation
    // container; `closed` runs once it has gone. Unset: nothing opens.
    std::function<void(const ZPContactPtr& contact, std::function<void()> closed)> composeToContact;
    // A usage event and a screen view in a space. Unset: the usage tracker's.
    std::function<void(const std::string& event, std::uint32_t spaceID)> logEvent;
    std::function<void(std::uint32_t spaceID)> logScreenView;

    // Main thread.
    static void install(ZPContactsShell shell);
    static const ZPContactsShell& installed();
};

}  // namespace pellam
