// How the contacts screens reach the rest of the app: the sidebar's modal
// presentation for a new card, the drawer, the tablet's placeholder of a
// search that found nobody, and a new message to a contact.
#pragma once

namespace pellam::app {

// Main thread.
void installContactsShell();

}  // namespace pellam::app
