// Qt's own messages (its warnings, its modules' notes, a page's console
// through the web engine) go to the process's logger at their own level,
// with their category, instead of straight to standard error: what is only
// information reaches the log file, and the terminal shows what the logger
// shows there.
#pragma once

namespace pellam::uiqt {

// Installs the handler for the rest of the process; before the application
// object, so that its own messages go there too.
void routeQtMessagesToLog();

}  // namespace pellam::uiqt
