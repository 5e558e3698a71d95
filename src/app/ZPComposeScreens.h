// How the application opens its compose screens: the kind of screen for a
// new message, a reply, a reply to all, a forward and a kept draft, a mail
// link's fields and the platform's mail composer (sharing the app by mail).
#pragma once

#include <memory>

#include "Toolbars/ZPToolbarActions.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPMessage;
}

namespace pellam::app {

// The screen for the compose button (no message) or for answering or
// forwarding `message`.
ui::ViewControllerPtr makeComposeScreen(ZPComposeKind kind, const std::shared_ptr<ZPMessage>& message);
// The screen a kept draft goes on in, by the kind its message type names.
ui::ViewControllerPtr makeDraftComposeScreen(ZPComposeKind kind, const std::shared_ptr<ZPMessage>& draft);
// The same, the kind read from the draft.
ui::ViewControllerPtr makeDraftComposeScreen(const std::shared_ptr<ZPMessage>& draft);

// Mail links in bodies, the platform's mail composer and the compose
// screen's contacts button go to these screens, presented the way the app
// presents screens. Main thread.
void installComposeShell();

}  // namespace pellam::app
