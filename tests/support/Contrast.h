// The contrast of two opaque colours as the accessibility guidelines
// measure it: (lighter luminance + 0.05) / (darker luminance + 0.05), from
// 1:1 to 21:1. Body text wants 4.5:1.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/ui/Color.h"

namespace pellam::test {

inline double relativeLuminance(const ui::Color& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

inline double contrastRatio(const ui::Color& a, const ui::Color& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace pellam::test
