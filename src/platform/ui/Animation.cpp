#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace pellam::ui {

namespace {

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// A transform as translation, rotation, shear and scale, so that animations
// between two transforms turn and scale rather than shear their way across.
struct Decomposed {
    double tx, ty, sx, sy, angle, shear;
};

Decomposed decompose(const AffineTransform& m) {
    const double sx = std::hypot(m.a, m.b);
    const double angle = sx == 0 ? 0 : std::atan2(m.b, m.a);
    const double co = std::cos(angle);
    const double si = std::sin(angle);
    return {m.tx, m.ty, sx, -si * m.c + co * m.d, angle, co * m.c + si * m.d};
}

AffineTransform recompose(const Decomposed& p) {
    const double co = std::cos(p.angle);
    const double si = std::sin(p.angle);
    return {co * p.sx, si * p.sx, co * p.shear - si * p.sy, si * p.shear + co * p.sy, p.tx, p.ty};
}

// y of the unit cubic Bezier through (0,0), (x1,y1), (x2,y2), (1,1) at x.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    const auto coord = [](double p1, double p2, double u) {
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    const auto slope = [](double p1, double p2, double u) {
        const double v = 1 - u;
        return 3 * v * v * p1 + 6 * v * u * (p2 - p1) + 3 * u * u * (1 - p2);
    };
    double u = x;
    for (int i = 0; i < 8; ++i) {
        const double err = coord(x1, x2, u) - x;
        if (std::abs(err) < 1e-12) return coord(y1, y2, u);
        const double d = slope(x1, x2, u);
        if (std::abs(d) < 1e-9) break;
        u -= err / d;
    }
    // Newton's method stalls on flat stretches; bisect instead.
    double lo = 0, hi = 1;
    u = x;
    for (int i = 0; i < 64; ++i) {
        const double cx = coord(x1, x2, u);
        if (std::abs(cx - x) < 1e-12) break;
        (cx < x ? lo : hi) = u;
        u = (lo + hi) / 2;
    }
    return coord(y1, y2, u);
}

}  // namespace

AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t) {
    if (from.index() != to.index()) return to;
    if (t == 0) return from;
    if (t == 1) return to;
    return std::visit(
        [&](const auto& a) -> AnimValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, t);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{lerp(a.origin.x, b.origin.x, t), lerp(a.origin.y, b.origin.y, t),
                            lerp(a.size.width, b.size.width, t), lerp(a.size.height, b.size.height, t)};
            } else if constexpr (std::is_same_v<T, Color>) {
                // A pattern has nothing to blend: it jumps, as other values
                // that cannot blend do.
                if (a.patternImage || b.patternImage) return AnimValue(b);
                return Color{lerp(a.red, b.red, t), lerp(a.green, b.green, t), lerp(a.blue, b.blue, t),
                             lerp(a.alpha, b.alpha, t)};
            } else {
                const Decomposed p = decompose(a);
                const Decomposed q = decompose(b);
                return recompose({lerp(p.tx, q.tx, t), lerp(p.ty, q.ty, t), lerp(p.sx, q.sx, t),
                                  lerp(p.sy, q.sy, t), lerp(p.angle, q.angle, t), lerp(p.shear, q.shear, t)});
            }
        },
        from);
}

AnimValue transformComponent(const AffineTransform& m, const std::string& sub) {
    const Decomposed p = decompose(m);
    if (sub == "rotation" || sub == "rotation.z") return p.angle;
    if (sub == "scale" || sub == "scale.x") return p.sx;
    if (sub == "scale.y") return p.sy;
    if (sub == "translation.x") return p.tx;
    if (sub == "translation.y") return p.ty;
    if (sub == "translation") return Size{p.tx, p.ty};
    return m;
}

AffineTransform withTransformComponent(const AffineTransform& m, const std::string& sub, const AnimValue& v) {
    Decomposed p = decompose(m);
    if (const double* x = std::get_if<double>(&v)) {
        if (sub == "rotation" || sub == "rotation.z")
            p.angle = *x;
        else if (sub == "scale")
            p.sx = p.sy = *x;
        else if (sub == "scale.x")
            p.sx = *x;
        else if (sub == "scale.y")
            p.sy = *x;
        else if (sub == "translation.x")
            p.tx = *x;
        else if (sub == "translation.y")
            p.ty = *x;
        else
            return m;
        return recompose(p);
    }
    if (const Size* s = std::get_if<Size>(&v); s && sub == "translation") {
        p.tx = s->width;
        p.ty = s->height;
        return recompose(p);
    }
    return m;
}

TimingFunction TimingFunction::spring(double damping, double initialVelocity) {
    TimingFunction f(Kind::Spring);
    f.damping_ = std::max(damping, 1e-3);
    f.velocity_ = initialVelocity;
    return f;
}

double TimingFunction::progress(double t, double duration) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (kind_) {
        case Kind::Linear:
            return t;
        case Kind::EaseIn:
            return cubicBezier(0.42, 0, 1, 1, t);
        case Kind::EaseOut:
            return cubicBezier(0, 0, 0.58, 1, t);
        case Kind::EaseInEaseOut:
            return cubicBezier(0.42, 0, 0.58, 1, t);
        case Kind::Default:
            return cubicBezier(0.25, 0.1, 0.25, 1, t);
        case Kind::Spring: {
            // The oscillation's envelope falls to a thousandth of the distance
            // by the end of the duration; what is left then is dropped.
            if (duration <= 0) return 1;
            const double zeta = std::min(damping_, 1.0);
            const double omega = std::log(1000.0) / (zeta * duration);
            const double s = t * duration;
            double rest;  // the part of the distance still to go
            if (damping_ < 1) {
                const double wd = omega * std::sqrt(1 - zeta * zeta);
                rest = std::exp(-zeta * omega * s) *
                       (std::cos(wd * s) + (zeta * omega - velocity_) / wd * std::sin(wd * s));
            } else {
                rest = std::exp(-omega * s) * (1 + (omega - velocity_) * s);
            }
            return 1 - rest;
        }
    }
    return t;
}

dispatch::Duration secondsToDuration(double seconds) {
    // Past about 290 years the clock's count would overflow; no animation or
    // delay means that much, so a longer one is held at a century.
    constexpr double kCentury = 100 * 365.25 * 24 * 3600;
    if (!(seconds < kCentury)) seconds = kCentury;  // also NaN
    if (seconds < -kCentury) seconds = -kCentury;
    return std::chrono::round<dispatch::Duration>(std::chrono::duration<double>(seconds));
}

double durationToSeconds(dispatch::Duration d) {
    return std::chrono::duration<double>(d).count();
}

double LayerAnimation::activeDuration() const {
    const double plays = repeatCount > 0 ? repeatCount : 1;
    return std::max(duration, 0.0) * (autoreverses ? 2 : 1) * plays;
}

double LayerAnimation::progressAt(dispatch::TimePoint now) const {
    if (now < beginTime) return 0;
    const double active = activeDuration();
    if (duration <= 0 || active <= 0) return autoreverses ? 0 : 1;
    const double cycle = duration * (autoreverses ? 2 : 1);
    const double local = durationToSeconds(now - beginTime);
    double c;
    if (local >= active) {
        // Over: where the last (maybe partial) play ends.
        c = std::fmod(active, cycle);
        if (c == 0) c = cycle;
    } else {
        c = std::fmod(local, cycle);
    }
    const double t = c <= duration ? c / duration : (cycle - c) / duration;
    return timing.progress(t, duration);
}

// ---- the animator ---------------------------------------------------------

Animator& Animator::shared() {
    static Animator* animator = new Animator();
    return *animator;
}

void Animator::layerHasAnimations(Layer* layer) {
    if (std::find(layers_.begin(), layers_.end(), layer) == layers_.end()) layers_.push_back(layer);
}

void Animator::layerGone(Layer* layer) {
    std::erase(layers_, layer);
}

void Animator::reportStop(std::function<void(bool)> didStop, bool finished) {
    if (didStop) reports_.push_back({std::move(didStop), finished});
}

void Animator::tick() {
    const auto now = dispatch::Clock::now();
    // Reports queued before this tick (removals, replacements, blocks with
    // nothing to animate) come first; reports the callbacks cause wait for
    // the next tick, as they would wait for the next frame.
    std::vector<Report> waiting;
    waiting.swap(reports_);
    std::vector<Layer::DueStop> due;
    for (Layer* layer : layers_) layer->collectDueStops(now, due);
    std::erase_if(layers_, [](Layer* layer) { return !layer->hasAnimations(); });
    std::stable_sort(due.begin(), due.end(), [](const Layer::DueStop& x, const Layer::DueStop& y) {
        return x.endTime != y.endTime ? x.endTime < y.endTime : x.sequence < y.sequence;
    });
    for (auto& r : waiting) r.didStop(r.finished);
    for (auto& d : due) {
        if (d.didStop) d.didStop(true);
    }
}

std::optional<dispatch::TimePoint> Animator::nextEventTime() const {
    if (!reports_.empty()) return dispatch::Clock::now();
    std::optional<dispatch::TimePoint> next;
    for (const Layer* layer : layers_) {
        if (auto end = layer->nextAnimationEnd(); end && (!next || *end < *next)) next = end;
    }
    return next;
}

bool Animator::isAnimating() const {
    return !reports_.empty() || !layers_.empty();
}

namespace {

// Whether what a layer draws can reach the screen: the view it belongs to
// (its own, or the nearest above it) is in a window, and neither it nor
// anything above it, the window included, is hidden.
bool showsOnScreen(const Layer& layer) {
    const Layer* owned = &layer;
    while (owned && !owned->owningView()) owned = owned->superlayer();
    if (!owned) return false;
    const View* view = owned->owningView();
    if (!view->window()) return false;
    for (const View* v = view; v; v = v->superview())
        if (v->isHidden()) return false;
    return true;
}

}  // namespace

bool Animator::needsFrames() const {
    if (!reports_.empty()) return true;
    return std::any_of(layers_.begin(), layers_.end(),
                       [](const Layer* layer) { return layer->nextAnimationEnd() || showsOnScreen(*layer); });
}

}  // namespace pellam::ui
