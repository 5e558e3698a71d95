// The 2-D affine transform of views and layers, in the platform's row-vector
// form: a point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty). A view's
// transform turns about its centre (the layer's anchor), not its origin.
#pragma once

#include "platform/ui/Geometry.h"

namespace pellam::ui {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Radians; positive turns clockwise on screen, where y grows downwards.
    static AffineTransform makeRotation(double angle);

    bool isIdentity() const { return *this == identity(); }
    bool isInvertible() const { return a * d - b * c != 0; }

    // `first.concat(second)` applies `first`, then `second`.
    AffineTransform concat(const AffineTransform& second) const;
    // The translation, scale or rotation is applied before this transform, as
    // the platform's Translate/Scale/Rotate functions do.
    AffineTransform translated(double tx, double ty) const { return makeTranslation(tx, ty).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform rotated(double angle) const { return makeRotation(angle).concat(*this); }
    // A transform that cannot be inverted comes back unchanged.
    AffineTransform inverted() const;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The smallest upright rectangle that holds the transformed corners.
    Rect apply(const Rect& r) const;
};

}  // namespace pellam::ui
