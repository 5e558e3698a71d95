// The keys a window answers before its first responder hears them, as a
// user at a desktop keyboard expects:
//
// - Tab and Shift+Tab move the focus to the next or the previous text
//   field or editable text view of the screen, or view that stands for one
//   (View::setKeyboardFocusAction), in reading order (top to bottom, then
//   left to right), wrapping around at either end. Only what the user could
//   click counts: views hidden, transparent, disabled or outside the
//   window, and views behind the modal sheet on top, are skipped. The field
//   left ends its editing before the next stop is chosen, as a click
//   elsewhere would end it. From a first responder that is none of these (a
//   web page, say) the key goes to that responder as before.
// - Return presses the button drawn as the default of the alert or action
//   sheet shown in the window (AlertBase::defaultButtonIndex): Cancel where
//   the other button deletes, resets or signs out, and on a sheet; a
//   tablet's sheet, which shows no cancel button, is cancelled as a tap
//   beside it cancels it. A Return typed over an alert or sheet is theirs
//   even when nothing is drawn as the default: it never waits for the
//   screen behind.
// - Escape answers the alert or action sheet shown in the window, or the
//   modal sheet on top of it, with its cancel button: the same path a tap
//   on that button takes, so delegates hear the same index. With none of
//   these on screen the key goes to the first responder as before.
//
// Main thread only (checked).
#pragma once

#include <vector>

#include "platform/ui/Responder.h"

namespace pellam::ui {

class View;
class Window;

namespace keycommands {

// Whether the window took the press as one of its own keys (and did what
// it means); false leaves the press to the first responder.
bool handleKeyPress(Window& window, const KeyPress& press);

// The views Tab visits in the window, in the order it visits them.
std::vector<View*> focusOrder(Window& window);

}  // namespace keycommands

}  // namespace pellam::ui
