// Points, sizes, rectangles and edge insets of the view model. Everything is
// in points as double and never rounded here: the renderer decides how a
// fractional edge lands on pixels, and tests compare frames exactly.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellam::ui {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    friend bool operator==(const Rect&, const Rect&) = default;

    // A rectangle with a negative width or height still names the same area;
    // the helpers below read it through its standardized form, as the
    // platform does.
    Rect standardized() const {
        Rect r = *this;
        if (r.size.width < 0) {
            r.origin.x += r.size.width;
            r.size.width = -r.size.width;
        }
        if (r.size.height < 0) {
            r.origin.y += r.size.height;
            r.size.height = -r.size.height;
        }
        return r;
    }
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }
    Point center() const { return {midX(), midY()}; }

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    // Half-open: the right and bottom edges belong to the next rectangle, so a
    // point on a shared edge is inside exactly one of two neighbours.
    bool contains(Point p) const {
        return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool contains(const Rect& r) const {
        if (isNull() || r.isNull()) return false;
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    bool intersects(const Rect& r) const { return !intersection(r).isNull(); }

    Rect offsetBy(double dx, double dy) const {
        Rect r = standardized();
        r.origin.x += dx;
        r.origin.y += dy;
        return r;
    }
    // Negative amounts grow the rectangle. A rectangle inset past its middle
    // has no area left: null.
    Rect insetBy(double dx, double dy) const {
        Rect r = standardized();
        r.origin.x += dx;
        r.origin.y += dy;
        r.size.width -= 2 * dx;
        r.size.height -= 2 * dy;
        if (r.size.width < 0 || r.size.height < 0) return null();
        return r;
    }
    Rect insetBy(const EdgeInsets& e) const {
        Rect r = standardized();
        r.origin.x += e.left;
        r.origin.y += e.top;
        r.size.width -= e.left + e.right;
        r.size.height -= e.top + e.bottom;
        if (r.size.width < 0 || r.size.height < 0) return null();
        return r;
    }
    // Null when the two do not overlap; rectangles that only touch share an
    // empty rectangle on the common edge.
    Rect intersection(const Rect& o) const {
        if (isNull() || o.isNull()) return null();
        const double x0 = std::max(minX(), o.minX());
        const double y0 = std::max(minY(), o.minY());
        const double x1 = std::min(maxX(), o.maxX());
        const double y1 = std::min(maxY(), o.maxY());
        if (x1 < x0 || y1 < y0) return null();
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect unionWith(const Rect& o) const {
        if (isNull()) return o.standardized();
        if (o.isNull()) return standardized();
        const double x0 = std::min(minX(), o.minX());
        const double y0 = std::min(minY(), o.minY());
        return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
    }
    // The smallest rectangle with whole-number edges that holds this one.
    Rect integral() const {
        if (isNull()) return *this;
        const double x0 = std::floor(minX());
        const double y0 = std::floor(minY());
        return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
    }

    static constexpr Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0, 0};
    }
    static constexpr Rect zero() { return {}; }
};

}  // namespace pellam::ui
