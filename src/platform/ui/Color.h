// An RGBA colour with components from 0 to 1, as views and layers hold it,
// or a pattern colour that tiles an image.
#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace pellam::ui {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;
    // Set for a pattern colour: the image tiles from the filled area's
    // origin, and the components are unused.
    ImagePtr patternImage{};

    friend bool operator==(const Color&, const Color&) = default;

    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
    static Color rgba8(int r, int g, int b, double alpha = 1) {
        return {r / 255.0, g / 255.0, b / 255.0, alpha};
    }

    static Color colorWithPatternImage(ImagePtr image) { return {0, 0, 0, 1, std::move(image)}; }

    Color withAlpha(double a) const { return {red, green, blue, a, patternImage}; }
    // "#rrggbbaa", each component rounded to 8 bits: for dumps and logs.
    std::string hex() const;
    // The hex form, or "pattern:<image name>" for a pattern colour.
    std::string description() const;
};

}  // namespace pellam::ui
