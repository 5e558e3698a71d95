// The message screens' world (a store of their own with the seeded Inbox)
// for other screens that start from an opened message.
#pragma once

#include "MessageView/ZPMessageDetailViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

namespace pellam::screens {

// The message of the seeds named `key` ("plain", "html", "attachments",
// ...) opened from its list as a user opens it, details hidden; null (and a
// line on stderr) when it did not open.
messageview::ZPMessageDetailViewController* openMessageScreen(ui::Window& window,
                                                              ui::UserInterfaceIdiom idiom, const char* key);
// Lets what animates run its course (about two thirds of a second).
void settleMessageScreen(ui::Window& window);

}  // namespace pellam::screens
