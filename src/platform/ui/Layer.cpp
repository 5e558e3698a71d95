/*
 * Holds the model values of a layer, its place in the layer tree and its running animations, and
 * works out what is on screen from them. Most animatable setters go through setAnimatable, which
 * stores the new value in model_, marks the nearest view dirty and, for a layer without a view
 * that sits in a tree, starts an implicit animation from the value now showing. Key paths such as
 * "bounds.size.width" tie animations to fields. presentation() lays the running animations over a
 * copy of model_ and stores nothing. The shared Animator is told when a layer gains animations or
 * goes away, and collectDueStops hands out the stop callbacks that are due.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

namespace pellam::ui {

namespace {

// One counter serves all layers, so two stops with the same end time can still be put in the order
// in which their animations were added. The first number given is 1.
std::uint64_t nextSequence() {
    static std::uint64_t sequence = 0;  // main thread only
    return ++sequence;
}

// "transform.rotation.z" -> {"transform", "rotation.z"}
std::pair<std::string, std::string> splitKeyPath(const std::string& keyPath) {
    // Only the first dot splits, so "bounds.size.width" gives "bounds" and "size.width", the form
    // component() and withComponent() compare against. Without a dot the part is empty, which
    // stands for the whole value.
    const auto dot = keyPath.find('.');
    if (dot == std::string::npos) return {keyPath, {}};
    return {keyPath.substr(0, dot), keyPath.substr(dot + 1)};
}

// Reads a whole field by the first half of a key path. The keys here must match those in
// setBaseValue: a key missing here reads as 0.0, and one missing there is dropped without a word.
AnimValue baseValue(const LayerValues& v, const std::string& key) {
    if (key == "position") return v.position;
    if (key == "bounds") return v.bounds;
    if (key == "transform") return v.transform;
    if (key == "opacity") return v.opacity;
    // No colour reads as clear, since an animation needs a colour to start from. A caller that
    // must tell the two apart has to look at the optional itself.
    if (key == "backgroundColor") return v.backgroundColor.value_or(Color::clear());
    if (key == "cornerRadius") return v.cornerRadius;
    if (key == "borderWidth") return v.borderWidth;
    if (key == "borderColor") return v.borderColor;
    if (key == "shadowColor") return v.shadowColor;
    if (key == "shadowOffset") return v.shadowOffset;
    if (key == "shadowRadius") return v.shadowRadius;
    if (key == "shadowOpacity") return v.shadowOpacity;
    return 0.0;
}

// A value of another type than the field leaves the field as it was, so an animation given the
// wrong kind of value has no effect instead of throwing.
template <typename T>
void assignIf(T& field, const AnimValue& value) {
    if (const T* x = std::get_if<T>(&value)) field = *x;
}

void setBaseValue(LayerValues& v, const std::string& key, const AnimValue& value) {
    if (key == "position")
        assignIf(v.position, value);
    else if (key == "bounds")
        assignIf(v.bounds, value);
    else if (key == "transform")
        assignIf(v.transform, value);
    else if (key == "opacity")
        assignIf(v.opacity, value);
    else if (key == "backgroundColor") {
        // Written out because the field is an optional: assignIf would look for an optional<Color>
        // in the variant, not for a Color.
        if (const Color* c = std::get_if<Color>(&value)) v.backgroundColor = *c;
    } else if (key == "cornerRadius")
        assignIf(v.cornerRadius, value);
    else if (key == "borderWidth")
        assignIf(v.borderWidth, value);
    else if (key == "borderColor")
        assignIf(v.borderColor, value);
    else if (key == "shadowColor")
        assignIf(v.shadowColor, value);
    else if (key == "shadowOffset")
        assignIf(v.shadowOffset, value);
    else if (key == "shadowRadius")
        assignIf(v.shadowRadius, value);
    else if (key == "shadowOpacity")
        assignIf(v.shadowOpacity, value);
}

// Reads the part of a value that the rest of a key path names. A part not known for a point or
// rect, or any part of a plain number or colour, gives the whole base back.
AnimValue component(const AnimValue& base, const std::string& part) {
    if (part.empty()) return base;
    if (const auto* t = std::get_if<AffineTransform>(&base)) return transformComponent(*t, part);
    if (const auto* p = std::get_if<Point>(&base)) {
        if (part == "x") return p->x;
        if (part == "y") return p->y;
    }
    if (const auto* r = std::get_if<Rect>(&base)) {
        if (part == "size") return r->size;
        if (part == "origin") return r->origin;
        if (part == "size.width") return r->size.width;
        if (part == "size.height") return r->size.height;
    }
    return base;
}

// The counterpart of component(): returns a copy of base with one part replaced, so that
// animations of "position.x" and "position.y" can run side by side without overwriting each other.
// With an empty part the new value passes through whole, and its type is checked later in
// setBaseValue.
AnimValue withComponent(const AnimValue& base, const std::string& part, const AnimValue& value) {
    if (part.empty()) return value;
    if (const auto* t = std::get_if<AffineTransform>(&base)) return withTransformComponent(*t, part, value);
    if (const auto* p = std::get_if<Point>(&base)) {
        Point q = *p;
        if (const double* x = std::get_if<double>(&value)) (part == "x" ? q.x : q.y) = *x;
        return q;
    }
    if (const auto* r = std::get_if<Rect>(&base)) {
        Rect q = *r;
        if (part == "size")
            assignIf(q.size, value);
        else if (part == "origin")
            assignIf(q.origin, value);
        else if (part == "size.width")
            assignIf(q.size.width, value);
        else if (part == "size.height")
            assignIf(q.size.height, value);
        return q;
    }
    return base;
}

}  // namespace

// Position is where the centre of the bounds lands before the transform's translation, and only
// the bounds' size counts, not its origin. With position (60, 40) and size 100 x 40 the frame is
// (10, 20, 100, 40). Scaled by 2, the centred rect (-50, -20, 100, 40) becomes (-100, -40, 200,
// 80), and the frame (-40, 0, 200, 80).
Rect LayerValues::frame() const {
    const double w = bounds.size.width;
    const double h = bounds.size.height;
    if (transform.isIdentity()) return {position.x - w / 2, position.y - h / 2, w, h};
    return transform.apply(Rect{-w / 2, -h / 2, w, h}).offsetBy(position.x, position.y);
}

Layer::Layer() = default;

Layer::~Layer() {
    detachAnimations();
    // Sublayers are shared and may outlive this layer, while their superlayer_ is a plain pointer
    // that would be left dangling.
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::detachAnimations() {
    for (auto& r : animations_) {
        // Animations kept after completion have already handed over their callback; the rest are
        // reported as not finished.
        if (!r.reported) Animator::shared().reportStop(std::move(r.animation.didStop), false);
    }
    animations_.clear();
    // Also when none is left: the animator keeps a layer whose last
    // animation was removed until its next tick.
    Animator::shared().layerGone(this);
}

namespace {

// What a change of a value (or of an animation of it) moves on screen: the
// renderer places items again only for geometry.
unsigned dirtyFlagsFor(const std::string& keyPath) {
    const bool geometry = keyPath == "position" || keyPath == "bounds" || keyPath == "transform" ||
                          keyPath.starts_with("position.") || keyPath.starts_with("bounds.") ||
                          keyPath.starts_with("transform.");
    return geometry ? DirtyGeometry : DirtyAppearance;
}

}  // namespace

// Climbs to the nearest layer that backs a view and marks that view only. The given flags hold for
// the view's own layer; a change in a sublayer without a view reaches the view as an appearance
// change, because the view itself has not moved. With no view up the chain nothing is marked.
void Layer::changed(unsigned dirtyFlags) {
    for (Layer* l = this; l; l = l->superlayer_) {
        if (l->owner_) {
            l->owner_->markDirty(l == this ? dirtyFlags : DirtyAppearance);
            return;
        }
    }
}

// ---- model values -----------------------------------------------------------

void Layer::store(const std::string& key, const AnimValue& value) {
    // Writes and marks without starting an animation or comparing with the old value;
    // setAnimatable does both around this call.
    setBaseValue(model_, key, value);
    changed(dirtyFlagsFor(key));
}

void Layer::setAnimatable(const char* key, AnimValue value) {
    PELLAM_UI_CHECK_MAIN("a layer");
    const AnimValue old = baseValue(model_, key);
    // An equal value ends here: nothing is marked dirty, and an animation already running on the
    // key goes on undisturbed.
    if (old == value) return;
    // A layer of its own animates its changes while it is in a layer tree;
    // a view's layer only animates inside the view's animation blocks.
    const bool animate = !owner_ && superlayer_ && !Transaction::disableActions();
    std::optional<AnimValue> from;
    // Has to be read before store(): with no animation running, the presentation is the model, and
    // afterwards it would already show the new value. Reading the presentation and not the old
    // model value lets a change made halfway through an animation continue from where the layer
    // appears to be.
    if (animate) from = presentationValueForKeyPath(key);
    store(key, value);
    if (!from) return;
    LayerAnimation implicit;
    implicit.keyPath = key;
    implicit.fromValue = *from;
    implicit.toValue = value;
    implicit.duration = Transaction::animationDuration();
    implicit.timing = Transaction::animationTimingFunction();
    // Added without a key, so it goes under its key path and replaces an earlier animation stored
    // there, such as the implicit one of the previous change.
    addAnimation(std::move(implicit));
}

void Layer::setPosition(Point p) {
    if (owner_) return owner_->setCenter(p);
    setAnimatable("position", p);
}

void Layer::setBounds(const Rect& r) {
    if (owner_) return owner_->setBounds(r);
    setAnimatable("bounds", r);
}

void Layer::setFrame(const Rect& f) {
    if (owner_) return owner_->setFrame(f);
    // The same arithmetic as a view's frame: the transform's linear part
    // maps the bounds size onto the frame's, about the centre.
    AffineTransform linear = model_.transform;
    // Only the size of the mapped rect is used below, so the translation is left out here and
    // taken off the position instead.
    linear.tx = linear.ty = 0;
    const Size size = model_.transform.isIdentity()
                          ? f.size
                          : linear.inverted().apply(Rect{0, 0, f.size.width, f.size.height}).size;
    // The reverse of frame(), where the translation moves the centre: the position is the frame's
    // middle less tx and ty. A frame of (10, 20, 100, 40) under a pure scale by 2 gives position
    // (60, 40) and bounds size 50 x 20.
    setPosition({f.midX() - model_.transform.tx, f.midY() - model_.transform.ty});
    // Starts from the current bounds so that their origin is kept; a frame says nothing about it.
    // Position and bounds are set separately, so each can start its own implicit animation.
    Rect b = model_.bounds;
    b.size = size;
    setBounds(b);
}

void Layer::setTransform(const AffineTransform& t) {
    if (owner_) return owner_->setTransform(t);
    setAnimatable("transform", t);
}

void Layer::setOpacity(double opacity) {
    if (owner_) return owner_->setAlpha(opacity);
    setAnimatable("opacity", opacity);
}

void Layer::setHidden(bool hidden) {
    if (owner_) return owner_->setHidden(hidden);
    PELLAM_UI_CHECK_MAIN("a layer");
    if (hidden_ == hidden) return;
    // Visibility is not one of the LayerValues, so no key path reaches it and it switches at once.
    hidden_ = hidden;
    changed(DirtyAppearance);
}

void Layer::setBackgroundColor(std::optional<Color> color) {
    if (owner_) return owner_->setBackgroundColor(color);
    // Having no colour cannot be expressed as an AnimValue, so the colour is dropped directly and
    // without an implicit animation.
    if (!color) {
        PELLAM_UI_CHECK_MAIN("a layer");
        model_.backgroundColor.reset();
        changed(DirtyAppearance);
        return;
    }
    // This also matters for Color::clear(): setAnimatable reads a missing colour as clear, would
    // find the two equal and return without storing anything.
    if (!model_.backgroundColor) {
        // From no colour to one: nothing to move from.
        model_.backgroundColor = *color;
        changed(DirtyAppearance);
        return;
    }
    setAnimatable("backgroundColor", *color);
}

// This and the border and shadow setters below do not go through the view, even on a view's layer.
// There the value is simply stored, since setAnimatable starts no animation for a layer with an
// owner.
void Layer::setCornerRadius(double radius) {
    setAnimatable("cornerRadius", radius);
}
void Layer::setBorderWidth(double width) {
    setAnimatable("borderWidth", width);
}
void Layer::setBorderColor(Color color) {
    setAnimatable("borderColor", color);
}
void Layer::setShadowColor(Color color) {
    setAnimatable("shadowColor", color);
}
void Layer::setShadowOffset(Size offset) {
    setAnimatable("shadowOffset", offset);
}
void Layer::setShadowRadius(double radius) {
    setAnimatable("shadowRadius", radius);
}
void Layer::setShadowOpacity(double opacity) {
    setAnimatable("shadowOpacity", opacity);
}

// The flags, shadow path and contents from here on lie outside LayerValues: they change at once,
// cannot be animated by key path, and mark the layer dirty even when the value is the same.
void Layer::setMasksToBounds(bool masks) {
    PELLAM_UI_CHECK_MAIN("a layer");
    masksToBounds_ = masks;
    changed(DirtyAppearance);
}
void Layer::setShadowPath(std::optional<Path> path) {
    PELLAM_UI_CHECK_MAIN("a layer");
    shadowPath_ = std::move(path);
    changed(DirtyAppearance);
}
void Layer::setOpaque(bool opaque) {
    PELLAM_UI_CHECK_MAIN("a layer");
    opaque_ = opaque;
    changed(DirtyAppearance);
}
void Layer::setShouldRasterize(bool rasterize) {
    PELLAM_UI_CHECK_MAIN("a layer");
    shouldRasterize_ = rasterize;
    changed(DirtyAppearance);
}
void Layer::setContents(ImagePtr image) {
    PELLAM_UI_CHECK_MAIN("a layer");
    contents_ = std::move(image);
    changed(DirtyAppearance);
}
void Layer::setContentsGravity(ContentsGravity gravity) {
    PELLAM_UI_CHECK_MAIN("a layer");
    gravity_ = gravity;
    changed(DirtyAppearance);
}

// Works from the model bounds, so the result does not follow a running animation of the bounds.
Rect Layer::contentsFrame() const {
    if (!contents_) return Rect::null();
    const Rect b = model_.bounds;
    const Size img = contents_->size;
    const double w = b.size.width, h = b.size.height;
    // fx and fy say how the spare room is shared out: 0 puts it all after the image, 1 all before
    // it, 0.5 half on each side. A 40 x 20 image at (1, 1) in bounds of 100 x 100 from the origin
    // lands at (60, 80). For an image larger than the bounds the room is negative and the image
    // sticks out.
    const auto place = [&](double fx, double fy, Size s) {
        return Rect{b.origin.x + (w - s.width) * fx, b.origin.y + (h - s.height) * fy, s.width, s.height};
    };
    switch (gravity_) {
        case ContentsGravity::Resize:
            return b;
        case ContentsGravity::ResizeAspect:
        case ContentsGravity::ResizeAspectFill: {
            // An image without an area has no aspect ratio, and the divisions below would be by
            // zero.
            if (img.width <= 0 || img.height <= 0) return b;
            const double sx = w / img.width, sy = h / img.height;
            // The smaller scale fits the whole image in, the larger covers the bounds. For a 200 x
            // 100 image in 100 x 100 the scales are 0.5 and 1: fit gives 100 x 50 at (0, 25), fill
            // gives 200 x 100 at (-50, 0).
            const double s = gravity_ == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
            return place(0.5, 0.5, {img.width * s, img.height * s});
        }
        case ContentsGravity::Center:
            return place(0.5, 0.5, img);
        case ContentsGravity::Top:
            return place(0.5, 0, img);
        case ContentsGravity::Bottom:
            return place(0.5, 1, img);
        case ContentsGravity::Left:
            return place(0, 0.5, img);
        case ContentsGravity::Right:
            return place(1, 0.5, img);
        case ContentsGravity::TopLeft:
            return place(0, 0, img);
        case ContentsGravity::TopRight:
            return place(1, 0, img);
        case ContentsGravity::BottomLeft:
            return place(0, 1, img);
        case ContentsGravity::BottomRight:
            return place(1, 1, img);
    }
    return b;
}

// ---- sublayers ----------------------------------------------------------------

void Layer::insertAt(const LayerPtr& layer, std::size_t index) {
    if (layer->superlayer_ == this) {
        const auto at = std::find(sublayers_.begin(), sublayers_.end(), layer);
        const auto old = static_cast<std::size_t>(at - sublayers_.begin());
        sublayers_.erase(at);
        // The index was meant for the list before the removal. Moving A to index 2 in [A, B, C]
        // leaves [B, C], so the index drops to 1 and the result is [B, A, C], with A still in
        // front of C.
        if (old < index) --index;
    } else if (layer->superlayer_) {
        Layer* previous = layer->superlayer_;
        std::erase(previous->sublayers_, layer);
        // The view that showed the layer under its old parent may be a different one, and the
        // caller marks only the new parent.
        previous->changed(DirtyAppearance);
    }
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
}

namespace {
// A view's layer moves with its view: the tree of views decides where it is.
bool refuseViewLayer(const LayerPtr& layer) {
    if (layer && !layer->owningView()) return false;
    LOG_ERROR("a view's layer (or none) cannot be added as a sublayer; add the view instead");
    return true;
}
// Starts at the parent itself, so adding a layer to itself is caught as well as adding one of its
// ancestors. The upward walks here and in changed() end only because the tree has no loops.
bool wouldCycle(const Layer* parent, const Layer* child) {
    for (const Layer* l = parent; l; l = l->superlayer()) {
        if (l == child) return true;
    }
    return false;
}
}  // namespace

void Layer::addSublayer(const LayerPtr& layer) {
    insertSublayerAtIndex(layer, sublayers_.size());
}

void Layer::insertSublayerAtIndex(const LayerPtr& layer, std::size_t index) {
    PELLAM_UI_CHECK_MAIN("a layer");
    // Comes first because it also turns away null, which insertAt would dereference.
    if (refuseViewLayer(layer)) return;
    if (wouldCycle(this, layer.get())) {
        LOG_ERROR("a layer cannot become its own sublayer");
        return;
    }
    insertAt(layer, index);
    changed(DirtyAppearance);
}

void Layer::insertRelative(const LayerPtr& layer, const Layer* sibling, bool above) {
    // Taken out first so that the sibling's index is counted without the layer. To put A above B
    // in [A, B, C], B is found at 0 in [B, C] and A goes in at 1, giving [B, A, C]. superlayer_
    // must be cleared too, or insertAt would search for the layer in this list and erase at the
    // end iterator.
    if (layer->superlayer_ == this) {
        std::erase(sublayers_, layer);
        layer->superlayer_ = nullptr;
    }
    const auto at = std::find_if(sublayers_.begin(), sublayers_.end(),
                                 [&](const LayerPtr& l) { return l.get() == sibling; });
    const std::size_t index = at == sublayers_.end()
                                  ? sublayers_.size()
                                  : static_cast<std::size_t>(at - sublayers_.begin()) + (above ? 1 : 0);
    insertAt(layer, index);
}

void Layer::insertSublayerAbove(const LayerPtr& layer, const Layer* sibling) {
    PELLAM_UI_CHECK_MAIN("a layer");
    if (refuseViewLayer(layer) || wouldCycle(this, layer.get())) return;
    insertRelative(layer, sibling, true);
    changed(DirtyAppearance);
}

void Layer::insertSublayerBelow(const LayerPtr& layer, const Layer* sibling) {
    PELLAM_UI_CHECK_MAIN("a layer");
    if (refuseViewLayer(layer) || wouldCycle(this, layer.get())) return;
    insertRelative(layer, sibling, false);
    changed(DirtyAppearance);
}

void Layer::removeFromSuperlayer() {
    PELLAM_UI_CHECK_MAIN("a layer");
    if (owner_) return owner_->removeFromSuperview();
    if (!superlayer_) return;
    Layer* parent = superlayer_;
    // The parent's list may hold the last reference, and erasing it would destroy this layer
    // before superlayer_ is cleared. The layer must be owned by a shared_ptr, or shared_from_this
    // throws.
    auto keep = shared_from_this();
    std::erase(parent->sublayers_, keep);
    superlayer_ = nullptr;
    parent->changed(DirtyAppearance);
}

void Layer::setMask(LayerPtr mask) {
    PELLAM_UI_CHECK_MAIN("a layer");
    if (mask && mask->owningView()) {
        LOG_ERROR("a view's layer cannot be a mask");
        return;
    }
    mask_ = std::move(mask);
    changed(DirtyAppearance);
}

// ---- animations -------------------------------------------------------------------

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    PELLAM_UI_CHECK_MAIN("a layer's animations");
    const std::string k = key.empty() ? animation.keyPath : key;
    const auto now = dispatch::Clock::now();
    const double active = animation.activeDuration();
    // An endless animation has no end to jump to, so it runs as usual even when the animator
    // finishes others at once. Here begin and end are both now, and the stop is still reported
    // through collectDueStops.
    if (Animator::shared().finishesAtOnce() && std::isfinite(active)) {
        animation.beginTime = animation.endTime = now;
    } else {
        // A delay of 0.5 s and an active time of 2 s begin at now + 0.5 s and end at now + 2.5 s.
        // A negative delay counts as none. TimePoint::max() marks an animation without end, and
        // nextAnimationEnd looks for it.
        animation.beginTime = now + secondsToDuration(std::max(animation.delay, 0.0));
        animation.endTime = std::isfinite(active) ? animation.beginTime + secondsToDuration(active)
                                                  : dispatch::TimePoint::max();
    }
    Transaction::join(animation);
    removeAnimationForKey(k);
    // A replacement goes to the end of the list and not into the old one's place. presentation()
    // applies the list in order, so the newest animation of a value wins.
    animations_.push_back({k, std::move(animation), nextSequence(), false});
    Animator::shared().layerHasAnimations(this);
    changed(DirtyAppearance);
}

void Layer::removeAnimationForKey(const std::string& key) {
    PELLAM_UI_CHECK_MAIN("a layer's animations");
    const auto at =
        std::find_if(animations_.begin(), animations_.end(), [&](const Running& r) { return r.key == key; });
    if (at == animations_.end()) return;
    // Moved out before the erase because both its callback and its key path are still needed
    // afterwards.
    Running gone = std::move(*at);
    animations_.erase(at);
    if (!gone.reported) Animator::shared().reportStop(std::move(gone.animation.didStop), false);
    changed(dirtyFlagsFor(gone.animation.keyPath));
}

void Layer::removeAllAnimations() {
    PELLAM_UI_CHECK_MAIN("a layer's animations");
    // The list is emptied before any stop is reported, and the flags are gathered so that the view
    // is marked once, or not at all when nothing was running.
    auto gone = std::move(animations_);
    animations_.clear();
    unsigned flags = 0;
    for (auto& r : gone) {
        if (!r.reported) Animator::shared().reportStop(std::move(r.animation.didStop), false);
        flags |= dirtyFlagsFor(r.animation.keyPath);
    }
    if (flags) changed(flags);
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& r : animations_) keys.push_back(r.key);
    return keys;
}

const LayerAnimation* Layer::animationForKey(const std::string& key) const {
    for (const auto& r : animations_) {
        if (r.key == key) return &r.animation;
    }
    return nullptr;
}

bool Layer::hasInteractionBlockingAnimation() const {
    const auto now = dispatch::Clock::now();
    return std::any_of(animations_.begin(), animations_.end(), [&](const Running& r) {
        // Only the end is checked, so an animation still waiting out its delay blocks interaction
        // too.
        return r.animation.blocksInteraction && now < r.animation.endTime;
    });
}

void Layer::collectDueStops(dispatch::TimePoint now, std::vector<DueStop>& due) {
    for (auto it = animations_.begin(); it != animations_.end();) {
        // An end time equal to now counts as over. Animations already reported but kept on the
        // layer are passed by, which is what makes each one report only once.
        if (it->reported || now < it->animation.endTime) {
            ++it;
            continue;
        }
        due.push_back({it->animation.endTime, it->sequence, std::move(it->animation.didStop)});
        if (it->animation.removedOnCompletion) {
            // Worked out before the erase, which destroys the key path.
            const unsigned flags = dirtyFlagsFor(it->animation.keyPath);
            it = animations_.erase(it);
            changed(flags);
        } else {
            // The callback has been moved out above, so this flag also keeps a later removal from
            // reporting the animation a second time.
            it->reported = true;
            ++it;
        }
    }
}

std::optional<dispatch::TimePoint> Layer::nextAnimationEnd() const {
    std::optional<dispatch::TimePoint> next;
    for (const auto& r : animations_) {
        // Kept animations that were reported, and endless ones, would give the animator no useful
        // time to wake for. The result is empty when no others are left.
        if (r.reported || r.animation.endTime == dispatch::TimePoint::max()) continue;
        if (!next || r.animation.endTime < *next) next = r.animation.endTime;
    }
    return next;
}

AnimValue Layer::modelValueForKeyPath(const std::string& keyPath) const {
    const auto [base, part] = splitKeyPath(keyPath);
    return component(baseValue(model_, base), part);
}

// Builds the values in order of adding, each animation working on what the earlier ones left in v.
// Nothing is cached, so each call computes everything for the current time.
LayerValues Layer::presentation() const {
    LayerValues v = model_;
    if (animations_.empty()) return v;
    const auto now = dispatch::Clock::now();
    for (const auto& r : animations_) {
        const LayerAnimation& a = r.animation;
        // Over but not yet ticked away: the model shows already.
        if (a.removedOnCompletion && now >= a.endTime) continue;
        const auto [base, part] = splitKeyPath(a.keyPath);
        const AnimValue current = baseValue(v, base);
        // A missing start is taken from the values built so far, a missing end from the model.
        // With a model opacity of 1, a fromValue of 0 and no toValue, the animation runs from 0 to
        // 1.
        const AnimValue from = a.fromValue.value_or(component(current, part));
        const AnimValue to = a.toValue.value_or(component(baseValue(model_, base), part));
        setBaseValue(v, base, withComponent(current, part, interpolate(from, to, a.progressAt(now))));
    }
    return v;
}

AnimValue Layer::presentationValueForKeyPath(const std::string& keyPath) const {
    const auto [base, part] = splitKeyPath(keyPath);
    return component(baseValue(presentation(), base), part);
}

// ---- gradient ---------------------------------------------------------------------

void GradientLayer::setColors(std::vector<Color> colors) {
    PELLAM_UI_CHECK_MAIN("a layer");
    colors_ = std::move(colors);
    changed(DirtyAppearance);
}
void GradientLayer::setLocations(std::vector<double> locations) {
    PELLAM_UI_CHECK_MAIN("a layer");
    locations_ = std::move(locations);
    changed(DirtyAppearance);
}
void GradientLayer::setStartPoint(Point p) {
    PELLAM_UI_CHECK_MAIN("a layer");
    start_ = p;
    changed(DirtyAppearance);
}
void GradientLayer::setEndPoint(Point p) {
    PELLAM_UI_CHECK_MAIN("a layer");
    end_ = p;
    changed(DirtyAppearance);
}

Color GradientLayer::colorAtUnitPoint(Point p) const {
    if (colors_.empty()) return Color::clear();
    if (colors_.size() == 1) return colors_.front();
    // Project in the layer's own space, so that a slanted gradient keeps its
    // angle on a bounds that is not square.
    const double w = bounds().size.width != 0 ? bounds().size.width : 1;
    // A side of zero length counts as 1, so that the gradient's direction along it is not lost.
    const double h = bounds().size.height != 0 ? bounds().size.height : 1;
    const double dx = (end_.x - start_.x) * w, dy = (end_.y - start_.y) * h;
    const double len2 = dx * dx + dy * dy;
    // The share of the line from start to end at which the point's projection falls. With start
    // (0.5, 0), end (0.5, 1) and bounds of 100 x 200, the point (0.2, 0.25) gives 50 * 200 / 40000
    // = 0.25. When start and end coincide there is no line, and t is 0.
    double t = len2 == 0 ? 0 : (((p.x - start_.x) * w) * dx + ((p.y - start_.y) * h) * dy) / len2;
    t = std::clamp(t, 0.0, 1.0);
    std::vector<double> stops = locations_;
    // Locations that do not match the colours in number are ignored in favour of even steps: three
    // colours get 0, 0.5 and 1. At least two colours are left here, so the divisor is not zero.
    if (stops.size() != colors_.size()) {
        stops.clear();
        for (std::size_t i = 0; i < colors_.size(); ++i)
            stops.push_back(double(i) / double(colors_.size() - 1));
    }
    if (t <= stops.front()) return colors_.front();
    // Takes the first stop at or beyond t, so the locations must be in ascending order. With stops
    // 0, 0.5 and 1, t = 0.25 lies halfway between the first two colours. Two equal stops make a
    // hard edge: the earlier colour holds up to the stop, the later one starts just after it.
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i]) {
            const double span = stops[i] - stops[i - 1];
            const double f = span <= 0 ? 1 : (t - stops[i - 1]) / span;
            return std::get<Color>(interpolate(colors_[i - 1], colors_[i], f));
        }
    }
    // Reached when t lies past the last location, for instance 0.9 with a last stop of 0.8: the
    // last colour fills the rest.
    return colors_.back();
}

}  // namespace pellam::ui
