// An RGBA colour with components from 0 to 1, as views and layers hold it.
#pragma once

#include <string>

namespace pellam::ui {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;

    friend bool operator==(const Color&, const Color&) = default;

    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
    static Color rgba8(int r, int g, int b, double alpha = 1) {
        return {r / 255.0, g / 255.0, b / 255.0, alpha};
    }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // "#rrggbbaa", each component rounded to 8 bits: for dumps and logs.
    std::string hex() const;
};

}  // namespace pellam::ui
