#include "platform/uiquick/DebugRotation.h"

#include <QKeyEvent>

namespace pellam::uiquick {

std::optional<ui::DeviceOrientation> debugRotationFor(const QKeyEvent& event, ui::DeviceOrientation current) {
    using ui::DeviceOrientation;
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers != Qt::ControlModifier) return std::nullopt;
    const bool left = event.key() == Qt::Key_BracketLeft;
    if (!left && event.key() != Qt::Key_BracketRight) return std::nullopt;
    // Counter-clockwise, the top of the device goes left: portrait, then
    // landscape with the home button on the right, upside down, landscape
    // with it on the left.
    static constexpr DeviceOrientation kCounterClockwise[] = {
        DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft, DeviceOrientation::PortraitUpsideDown,
        DeviceOrientation::LandscapeRight};
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (kCounterClockwise[i] == current) index = i;
    return kCounterClockwise[(index + (left ? 1 : 3)) % 4];
}

}  // namespace pellam::uiquick
