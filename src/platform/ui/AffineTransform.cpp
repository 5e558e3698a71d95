/*
 * Builds, chains and inverts transforms, and maps rectangles to their upright bounds.
 */
#include "platform/ui/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace pellam::ui {

AffineTransform AffineTransform::makeRotation(double angle) {
    const double s = std::sin(angle);
    const double co = std::cos(angle);
    return {co, s, -s, co, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& m) const {
    // The matrix product with this one on the left, so its translation passes through m: a move by
    // (10, 0), then a scale by 2, gives tx = 20.
    return {a * m.a + b * m.c, a * m.b + b * m.d,          c * m.a + d * m.c,
            c * m.b + d * m.d, tx * m.a + ty * m.c + m.tx, tx * m.b + ty * m.d + m.ty};
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    if (det == 0) return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& rect) const {
    if (rect.isNull()) return rect;
    const Rect r = rect.standardized();
    const Point corners[] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                             apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    // Starting from a real corner rather than zero keeps the origin out of the bounds. A 10 by 20
    // rectangle at the origin, turned a quarter, spans x -20 to 0 and y 0 to 10.
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace pellam::ui
