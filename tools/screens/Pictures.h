// What the screens tool asks of a window's picture before it keeps it: it
// tells an empty picture (none at all, or one colour from edge to edge) from
// one that shows something, since a screen that drew nothing must fail the
// run rather than pass as a picture. (The window's host already turns a
// landscape picture upright, as the user holding the device sees it.)
#pragma once

#include <optional>
#include <string>

#include <QImage>

#include "platform/ui/Device.h"

namespace pellam::screens {

// The window's own picture (upright on the device, the interface turned in
// it) from the host's, which shows the interface upright: frames in the
// window's coordinates, times the scale, are its pixels.
QImage windowPicture(const QImage& upright, ui::InterfaceOrientation orientation);

// Why `picture` is empty ("no pixels" for a null or zero-size image, "every
// pixel is #aarrggbb" for one colour), or nothing when it shows something.
std::optional<std::string> emptyPictureReason(const QImage& picture);

}  // namespace pellam::screens
