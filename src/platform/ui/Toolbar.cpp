/*
 * Shows a row of bar button items over a background colour or image, with an optional shadow at
 * one edge. Setters store their value and ask for layout; layoutSubviews() first settles the looks
 * in showLooks() and then places the item views. items_ and itemViews_ run in parallel, index for
 * index, and setItems() replaces both together. Tint and images are looked up on the bar first and
 * then in the shared toolbar appearance.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>

#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// The bar's colour for its style; a translucent bar lets a little of what
// is under it through.
Color styleColor(BarStyle style, bool translucent) {
    // Dark enough that the items' white titles read on it, bordered ones too.
    const Color base = style == BarStyle::Default ? Color::rgba8(70, 93, 124) : Color::black();
    // The black translucent style lets things through even when the translucent flag is off.
    return translucent || style == BarStyle::BlackTranslucent ? base.withAlpha(0.75) : base;
}

// Gives null for a missing key, so callers can try one lookup after another.
template <typename Map, typename Key>
ImagePtr find(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

Toolbar::Toolbar(const Rect& frame) : View(frame) {
    background_ = std::make_shared<ImageView>();
    shadow_ = std::make_shared<ImageView>();
    addSubview(background_);
    addSubview(shadow_);
    setBackgroundColor(styleColor(barStyle_, translucent_));
    setNeedsLayout();
}

void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool animated) {
    PELLAM_UI_CHECK_MAIN("a toolbar");
    std::vector<ViewPtr> views;
    // An empty item still gets a null entry, which keeps the views lined up with the items.
    for (const auto& item : items) views.push_back(item ? item->viewForBar() : nullptr);
    // Only views that are not coming back are removed, and only if they are still in this bar; one
    // that has since moved to another parent is left there.
    for (const auto& old : itemViews_) {
        if (old && old->superview() == this && std::find(views.begin(), views.end(), old) == views.end())
            old->removeFromSuperview();
    }
    std::vector<ViewPtr> arriving;
    for (const auto& v : views) {
        if (!v) continue;
        // Has to be asked before addSubview(), after which every view belongs to this bar.
        if (v->superview() != this) arriving.push_back(v);
        addSubview(v);
    }
    items_ = std::move(items);
    itemViews_ = std::move(views);
    setNeedsLayout();
    if (animated && !arriving.empty()) {
        // Places the new views before the fade, so that their alpha is what animates and not their
        // way to their places.
        layoutIfNeeded();
        for (const auto& v : arriving) v->setAlpha(0);
        View::animateWithDuration(kItemsAnimationDuration, [&] {
            for (const auto& v : arriving) v->setAlpha(1);
        });
    }
}

void Toolbar::setBarStyle(BarStyle style) {
    PELLAM_UI_CHECK_MAIN("a toolbar");
    barStyle_ = style;
    setNeedsLayout();
}

void Toolbar::setTranslucent(bool translucent) {
    PELLAM_UI_CHECK_MAIN("a toolbar");
    translucent_ = translucent;
    setNeedsLayout();
    if (superview()) superview()->setNeedsLayout();
}

// Without a tint of its own the bar shows the shared one, so setting nullopt returns it to the
// appearance.
std::optional<Color> Toolbar::tintColor() const {
    return tintColor_ ? tintColor_ : toolbarAppearance().tintColor;
}

void Toolbar::setTintColor(std::optional<Color> color) {
    PELLAM_UI_CHECK_MAIN("a toolbar");
    tintColor_ = std::move(color);
    setNeedsLayout();
}

void Toolbar::setPosition(ToolbarPosition position) {
    PELLAM_UI_CHECK_MAIN("a toolbar");
    position_ = position;
    setNeedsLayout();
}

// Tries the bar's image for the position, the bar's image for any position, and then the same two
// in the shared appearance. The bar's own general image therefore wins over a shared one made for
// this very position.
ImagePtr Toolbar::backgroundImageForToolbarPosition(ToolbarPosition position, BarMetrics metrics) const {
    const auto& shared = toolbarAppearance().backgroundImages;
    for (const auto& map : {&backgroundImages_, &shared}) {
        if (auto image = find(*map, std::pair{position, metrics})) return image;
        if (auto image = find(*map, std::pair{ToolbarPosition::Any, metrics})) return image;
    }
    return nullptr;
}

// Falls back to the default metrics only after the whole search for the current ones has failed,
// so a shared image for the current metrics comes before the bar's own default one.
ImagePtr Toolbar::shownBackgroundImage() const {
    const BarMetrics metrics = currentBarMetrics();
    if (ImagePtr image = backgroundImageForToolbarPosition(position_, metrics)) return image;
    return metrics == BarMetrics::Default ? nullptr
                                          : backgroundImageForToolbarPosition(position_, BarMetrics::Default);
}

// A null image removes the entry, which lets the lookup go on to the fallbacks.
void Toolbar::setBackgroundImage(ImagePtr image, ToolbarPosition position, BarMetrics metrics) {
    PELLAM_UI_CHECK_MAIN("a toolbar");
    if (image)
        backgroundImages_[{position, metrics}] = std::move(image);
    else
        backgroundImages_.erase({position, metrics});
    setNeedsLayout();
}

ImagePtr Toolbar::shadowImageForToolbarPosition(ToolbarPosition position) const {
    const auto& shared = toolbarAppearance().shadowImages;
    for (const auto& map : {&shadowImages_, &shared}) {
        if (auto image = find(*map, position)) return image;
        if (auto image = find(*map, ToolbarPosition::Any)) return image;
    }
    return nullptr;
}

void Toolbar::setShadowImage(ImagePtr image, ToolbarPosition position) {
    PELLAM_UI_CHECK_MAIN("a toolbar");
    if (image)
        shadowImages_[position] = std::move(image);
    else
        shadowImages_.erase(position);
    setNeedsLayout();
}

// Items are matched by address. The result is null both for an item not in the bar and for one
// without a view.
View* Toolbar::viewForItem(const BarButtonItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) return itemViews_[i].get();
    }
    return nullptr;
}

Size Toolbar::sizeThatFits(Size size) const {
    return {size.width, barHeightForMetrics(currentBarMetrics())};
}

// A background image outranks the tint, and the tint outranks the style's colour. A tint is used
// just as given, so the translucent setting does not thin it.
void Toolbar::showLooks() {
    const Rect b = bounds();
    for (const auto& item : items_)
        if (item) item->setBarTint(tintColor());
    const ImagePtr backgroundImage = shownBackgroundImage();
    // A background image is the bar's whole look: a clear one leaves the bar
    // see-through.
    setBackgroundColor(backgroundImage ? Color::clear()
                                       : tintColor().value_or(styleColor(barStyle_, translucent_)));
    background_->setImage(backgroundImage);
    background_->setHidden(!backgroundImage);
    background_->setFrame(b);
    // The shadow falls away from where the bar stands: above a bar at the
    // bottom (or anywhere), below one at the top.
    const ImagePtr shadowImage = shadowImageForToolbarPosition(position_);
    const double sh = shadowImage ? shadowImage->size.height : 0;
    shadow_->setImage(shadowImage);
    shadow_->setHidden(!shadowImage);
    // The shadow lies outside the bar's bounds. With a 44 point bar and a 3 point shadow it starts
    // at y 44 for a bar at the top and at -3 otherwise.
    shadow_->setFrame({{0, position_ == ToolbarPosition::Top ? b.size.height : -sh}, {b.size.width, sh}});
    sendSubviewToBack(background_.get());
}

// Works in two passes: the first adds up the fixed widths and counts the flexible spaces, the
// second places the views. Both must add the gap by the same rule, between two views with no space
// item between them, or the row would miss the right margin.
void Toolbar::layoutSubviews() {
    showLooks();
    const Rect b = bounds();
    double fixed = 0;
    int flexible = 0;
    bool previousWasView = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (!item) continue;
        if (item->isFlexibleSpace()) {
            ++flexible;
            previousWasView = false;
        } else if (item->isFixedSpace()) {
            fixed += item->width();
            previousWasView = false;
        } else if (itemViews_[i]) {
            fixed += itemViews_[i]->frame().size.width + (previousWasView ? kItemGap : 0);
            previousWasView = true;
        }
    }
    // If margins, items and gaps take 200 of 320 points, two flexible spaces get 60 each. When the
    // items need more than there is, the spaces shrink to nothing and the row runs on past the
    // right margin.
    const double spare = std::max(0.0, b.size.width - 2 * kEdgeMargin - fixed);
    const double share = flexible > 0 ? spare / flexible : 0;
    double x = kEdgeMargin;
    previousWasView = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (!item) continue;
        if (item->isFlexibleSpace()) {
            x += share;
            previousWasView = false;
        } else if (item->isFixedSpace()) {
            x += item->width();
            previousWasView = false;
        } else if (View* v = itemViews_[i].get()) {
            if (previousWasView) x += kItemGap;
            const Size s = v->frame().size;
            // A view keeps its own size and is centred in height: 30 points in a 44 point bar
            // start at y 7.
            v->setFrame({{x, (b.size.height - s.height) / 2}, s});
            x += s.width;
            previousWasView = true;
        }
    }
}

// Writes the tint and images as shown, after the fallbacks, and not merely those set on this bar.
// Empty items become null entries, so positions match items_.
void Toolbar::dumpProperties(nlohmann::json& entry) const {
    entry["barStyle"] = static_cast<int>(barStyle_);
    if (translucent_) entry["translucent"] = true;
    if (const auto tint = tintColor()) entry["tintColor"] = tint->hex();
    if (const auto image = shownBackgroundImage()) entry["backgroundImage"] = image->name;
    if (const auto image = shadowImageForToolbarPosition(position_)) entry["shadowImage"] = image->name;
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : items_) items.push_back(item ? item->describe() : nullptr);
    entry["items"] = items;
}

}  // namespace pellam::ui
