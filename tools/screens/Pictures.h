// What the screens tool does with a window's picture before it keeps it:
// turns it upright for the interface's orientation, so a landscape picture
// reads as the user holding the device sees it, and tells an empty picture
// (none at all, or one colour from edge to edge) from one that shows
// something, since a screen that drew nothing must fail the run rather
// than pass as a picture.
#pragma once

#include <optional>
#include <string>

#include <QImage>

#include "platform/ui/Device.h"

namespace pellam::screens {

// The window's picture (the window stays upright, its content turned with
// the interface) turned so the interface's top is at the top.
QImage uprightPicture(const QImage& window, ui::InterfaceOrientation orientation);

// Why `picture` is empty ("no pixels" for a null or zero-size image, "every
// pixel is #aarrggbb" for one colour), or nothing when it shows something.
std::optional<std::string> emptyPictureReason(const QImage& picture);

}  // namespace pellam::screens
