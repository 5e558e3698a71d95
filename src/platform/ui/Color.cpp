/*
 * Writes a colour as text, bringing each component to a byte before printing it.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pellam::ui {

namespace {
// Clamped before scaling, so 1.2 gives 255; 0.5 gives 127.5, which rounds to 128, or "80".
int byteOf(double component) {
    return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}
}  // namespace

std::string Color::hex() const {
    // Nine characters and the closing zero.
    char text[10];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byteOf(red), byteOf(green), byteOf(blue),
                  byteOf(alpha));
    return text;
}

std::string Color::description() const {
    if (patternImage) return "pattern:" + patternImage->name;
    return hex();
}

}  // namespace pellam::ui
