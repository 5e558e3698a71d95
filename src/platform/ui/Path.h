// The outlines layers need for shadows and clips: a rectangle, a rounded
// rectangle or an ellipse. A general path type can replace it when a drawing
// needs one.
#pragma once

#include "platform/ui/Geometry.h"

namespace pellam::ui {

struct Path {
    enum class Kind { Rect, RoundedRect, Ellipse };
    Kind kind = Kind::Rect;
    Rect bounds;
    double cornerRadius = 0;

    friend bool operator==(const Path&, const Path&) = default;

    static Path rect(const Rect& r) { return {Kind::Rect, r, 0}; }
    static Path roundedRect(const Rect& r, double radius) { return {Kind::RoundedRect, r, radius}; }
    static Path ellipse(const Rect& r) { return {Kind::Ellipse, r, 0}; }
};

}  // namespace pellam::ui
