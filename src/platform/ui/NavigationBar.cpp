/*
 * Draws a navigation bar from a list of navigation items and a set of looks. The setters store a
 * value and ask for layout; layoutSubviews does the work, reading the looks and the top item
 * afresh, swapping the shown views and then placing them. Looks not set on the bar are looked up
 * in the shared appearance record when they are read. Changes to the items go through setItems,
 * which keeps the bar registered with the items it holds, so a shared_ptr has to own the bar
 * before it gets any.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// The space between the bar's ends and its items, and around the title.
constexpr double kBarMargin = 5;
constexpr double kTitleGap = 8;

// The bar's colour for its style; a translucent bar lets a little of what
// is under it through.
Color styleColor(BarStyle style, bool translucent) {
    // Dark enough that the items' white titles read on it, bordered ones too.
    const Color base = style == BarStyle::Default ? Color::rgba8(70, 93, 124) : Color::black();
    // BlackTranslucent is drawn at alpha 0.75 even when the flag is false; other styles are opaque
    // unless it is set.
    return translucent || style == BarStyle::BlackTranslucent ? base.withAlpha(0.75) : base;
}

// A view's frame with its size kept, centred vertically in a bar of height h.
void placeAt(View& view, double x, double h) {
    // With h = 44 a view 30 high gets y = 7; one taller than the bar gets a negative y and sticks
    // out equally at both edges.
    const Size s = view.frame().size;
    view.setFrame({{x, (h - s.height) / 2}, s});
}

}  // namespace

// The background and shadow go in first, so that item views added later by show lie over them. The
// title label stays out of the bar until a layout has a title to put in it.
NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    background_ = std::make_shared<ImageView>();
    background_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    shadow_ = std::make_shared<ImageView>();
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(background_);
    addSubview(shadow_);
    setBackgroundColor(styleColor(barStyle_, translucent_));
    setNeedsLayout();
}

NavigationBar::~NavigationBar() = default;

void NavigationBar::setBarStyle(BarStyle style) {
    PELLAM_UI_CHECK_MAIN("a navigation bar");
    barStyle_ = style;
    setNeedsLayout();
}

// With the bar shown, the navigation controller's contentFrame starts the content at y = 0 under a
// translucent bar and at the bar's height otherwise, so a change here moves the content too.
void NavigationBar::setTranslucent(bool translucent) {
    PELLAM_UI_CHECK_MAIN("a navigation bar");
    translucent_ = translucent;
    setNeedsLayout();
    // Whoever places content under the bar lays it out again.
    if (superview()) superview()->setNeedsLayout();
}

std::optional<Color> NavigationBar::tintColor() const {
    return tintColor_ ? tintColor_ : navigationBarAppearance().tintColor;
}

void NavigationBar::setTintColor(std::optional<Color> color) {
    PELLAM_UI_CHECK_MAIN("a navigation bar");
    tintColor_ = std::move(color);
    setNeedsLayout();
}

// Looks at one metrics value only; the step back to the default metrics is left to
// shownBackgroundImage.
ImagePtr NavigationBar::backgroundImageForBarMetrics(BarMetrics metrics) const {
    if (const auto own = backgroundImages_.find(metrics); own != backgroundImages_.end()) return own->second;
    const auto& shared = navigationBarAppearance().backgroundImages;
    if (const auto it = shared.find(metrics); it != shared.end()) return it->second;
    return nullptr;
}

// The order is own, then shared, for the current metrics, and after that own, then shared, for the
// default. A shared image for the thinner bar therefore wins over the bar's own default image.
ImagePtr NavigationBar::shownBackgroundImage() const {
    const BarMetrics metrics = currentBarMetrics();
    if (ImagePtr image = backgroundImageForBarMetrics(metrics)) return image;
    return metrics == BarMetrics::Default ? nullptr : backgroundImageForBarMetrics(BarMetrics::Default);
}

void NavigationBar::setBackgroundImage(ImagePtr image, BarMetrics metrics) {
    PELLAM_UI_CHECK_MAIN("a navigation bar");
    // No image erases the entry instead of storing null: a stored null would be found first by
    // backgroundImageForBarMetrics and keep the shared image from showing.
    if (image)
        backgroundImages_[metrics] = std::move(image);
    else
        backgroundImages_.erase(metrics);
    setNeedsLayout();
}

ImagePtr NavigationBar::shadowImage() const {
    return shadowImage_ ? shadowImage_ : navigationBarAppearance().shadowImage;
}

void NavigationBar::setShadowImage(ImagePtr image) {
    PELLAM_UI_CHECK_MAIN("a navigation bar");
    shadowImage_ = std::move(image);
    setNeedsLayout();
}

std::optional<TextAttributes> NavigationBar::titleTextAttributes() const {
    return titleTextAttributes_ ? titleTextAttributes_ : navigationBarAppearance().titleTextAttributes;
}

void NavigationBar::setTitleTextAttributes(std::optional<TextAttributes> attributes) {
    PELLAM_UI_CHECK_MAIN("a navigation bar");
    titleTextAttributes_ = std::move(attributes);
    setNeedsLayout();
}

// ---- items -------------------------------------------------------------------------

void NavigationBar::watch(const NavigationItemPtr& item) {
    item->bars_.push_back(weak_from_this());
}

// Drops every entry of this bar at once, so an item listed twice is released by the first call,
// and clears out entries of bars that are gone.
void NavigationBar::unwatch(const NavigationItemPtr& item) {
    std::erase_if(item->bars_, [this](const auto& weak) {
        const auto bar = weak.lock();
        return !bar || bar.get() == this;
    });
}

// The old items are unwatched before the new ones are watched; the other way round, an item in
// both lists would lose the entry just added. Items must not be null, since watch and unwatch go
// through the pointer.
void NavigationBar::setItems(std::vector<NavigationItemPtr> items, bool) {
    PELLAM_UI_CHECK_MAIN("a navigation bar");
    for (const auto& item : items_) unwatch(item);
    items_ = std::move(items);
    for (const auto& item : items_) watch(item);
    itemDidChange();
}

// Edits a copy and hands it to setItems, so that registering with the items and asking for layout
// stay in one place.
void NavigationBar::pushNavigationItem(NavigationItemPtr item, bool animated) {
    auto items = items_;
    items.push_back(std::move(item));
    setItems(std::move(items), animated);
}

// Unlike the navigation controller's pop, this takes the last item too and can leave the bar
// empty.
NavigationItemPtr NavigationBar::popNavigationItemAnimated(bool animated) {
    if (items_.empty()) return nullptr;
    auto items = items_;
    NavigationItemPtr top = items.back();
    items.pop_back();
    setItems(std::move(items), animated);
    return top;
}

void NavigationBar::itemDidChange() {
    setNeedsLayout();
}

View* NavigationBar::backButton() const {
    return backShown_ && backShown_ == leftShown_ ? backShown_.get() : nullptr;
}

// Puts a view in a slot and takes the former one out. An unchanged view is added again only if it
// has left the bar since, and a former view is removed only while the bar is still its parent.
void NavigationBar::show(ViewPtr& slot, ViewPtr view) {
    if (slot == view) {
        if (view && view->superview() != this) addSubview(view);
        return;
    }
    if (slot && slot->superview() == this) slot->removeFromSuperview();
    slot = std::move(view);
    if (slot) addSubview(slot);
}

Font NavigationBar::titleFont() const {
    const auto attributes = titleTextAttributes();
    if (attributes && attributes->font) return *attributes->font;
    return Font::boldSystemFontOfSize(20);
}

Size NavigationBar::sizeThatFits(Size size) const {
    return {size.width, barHeightForMetrics(currentBarMetrics())};
}

// A tint replaces the style colour whole, alpha included. Views are chosen first and placed last,
// because placing reads their sizes.
void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    const double w = b.size.width;
    const double h = b.size.height;

    // Looks.
    setBackgroundColor(tintColor().value_or(styleColor(barStyle_, translucent_)));
    const ImagePtr backgroundImage = shownBackgroundImage();
    background_->setImage(backgroundImage);
    background_->setHidden(!backgroundImage);
    background_->setFrame(b);
    const ImagePtr shadowImage = shadowImage_ ? shadowImage_ : navigationBarAppearance().shadowImage;
    shadow_->setImage(shadowImage);
    shadow_->setHidden(!shadowImage);
    // The shadow hangs from the bar's lower edge, outside its bounds, so it would vanish if the
    // bar clipped its subviews.
    shadow_->setFrame({{0, h}, {w, shadowImage ? shadowImage->size.height : 0}});

    // What the top item asks for.
    NavigationItem* top = topItem();
    NavigationItem* back = backItem();
    ViewPtr left;
    ViewPtr backView;
    const std::optional<Color> tint = tintColor();
    if (top && top->leftBarButtonItem()) {
        top->leftBarButtonItem()->setBarTint(tint);
        left = top->leftBarButtonItem()->viewForBar();
    } else if (top && back && !top->hidesBackButton()) {
        // The button comes from the item below the top: its own back item, else one made from its
        // title. backItemShown_ is reused while that title stays the same, so a layout doesn't
        // build a new item each time.
        BarButtonItemPtr item = back->backBarButtonItem();
        if (!item) {
            const std::string title = back->title().value_or("Back");
            if (!backItemShown_ || backItemShown_->title() != title)
                backItemShown_ = BarButtonItem::withTitle(title, BarButtonItemStyle::Bordered);
            item = backItemShown_;
        }
        // The bar owns backItemShown_, so an action holding the bar strongly would keep both alive
        // for good. backAction_ is read at the tap, so setting it needs no layout.
        std::weak_ptr<View> weak = weak_from_this();
        item->setAction([weak](BarButtonItem&) {
            const auto self = std::static_pointer_cast<NavigationBar>(weak.lock());
            if (!self) return;
            if (self->backAction_)
                self->backAction_();
            else
                self->popNavigationItemAnimated(true);
        });
        item->setBarTint(tint);
        left = item->viewForBar();
        backView = left;
    }
    backShown_ = backView;
    // The right items from the end inwards: a view, or the room a fixed
    // space keeps clear.
    struct RightItem {
        ViewPtr view;
        double space = 0;
    };
    std::vector<RightItem> rights;
    if (top) {
        for (const BarButtonItemPtr& item : top->rightBarButtonItems()) {
            item->setBarTint(tint);
            if (item->isSpace())
                rights.push_back({nullptr, item->isFixedSpace() ? item->width() : 0.0});
            else
                rights.push_back({item->viewForBar(), 0.0});
        }
    }
    ViewPtr title;
    if (top && top->titleView()) {
        title = top->titleView();
    } else if (top && top->title()) {
        titleLabel_->setText(*top->title());
        titleLabel_->setFont(titleFont());
        const auto attributes = titleTextAttributes();
        titleLabel_->setTextColor(attributes && attributes->textColor ? *attributes->textColor
                                                                      : Color::white());
        titleLabel_->setShadowColor(attributes && attributes->textShadowColor ? attributes->textShadowColor
                                                                              : std::optional<Color>{});
        titleLabel_->setShadowOffset(
            attributes && attributes->textShadowOffset ? *attributes->textShadowOffset : Size{0, -1});
        // Measured after the text and font are set, and again in each layout that shows the label,
        // which undoes any narrowing by the last one.
        titleLabel_->sizeToFit();
        title = titleLabel_;
    }
    show(leftShown_, left);
    std::vector<ViewPtr> rightViews;
    for (const RightItem& item : rights)
        if (item.view) rightViews.push_back(item.view);
    for (const ViewPtr& old : rightViews_) {
        if (std::find(rightViews.begin(), rightViews.end(), old) == rightViews.end() &&
            old->superview() == this)
            old->removeFromSuperview();
    }
    for (const ViewPtr& view : rightViews)
        if (view->superview() != this) addSubview(view);
    rightViews_ = std::move(rightViews);
    rightShown_ = rightViews_.empty() ? nullptr : rightViews_.front();
    show(titleShown_, title);

    // Where they go: the items at the ends, the title centred in the bar
    // and kept clear of them.
    double leftEnd = kBarMargin;
    double rightStart = w - kBarMargin;
    if (leftShown_) {
        placeAt(*leftShown_, kBarMargin, h);
        leftEnd = leftShown_->frame().maxX();
    }
    // With w = 320, x starts at 315. A view 40 wide lands at 275 and moves x to 270; a fixed space
    // of 10 moves it to 260; a view 30 wide then lands at 230, which becomes rightStart.
    double x = w - kBarMargin;
    for (const RightItem& item : rights) {
        if (!item.view) {
            x -= item.space;
            continue;
        }
        placeAt(*item.view, x - item.view->frame().size.width, h);
        rightStart = item.view->frame().origin.x;
        x = rightStart - kBarMargin;
    }
    // With w = 320, no right items and a left view 50 wide, leftEnd is 55 and rightStart 315,
    // leaving 244 of room. A title 100 wide is centred at 110. One 240 wide would start at 40, so
    // it is pushed to 63, clear of the left view.
    if (titleShown_) {
        Size s = titleShown_->frame().size;
        const double room = std::max(0.0, rightStart - leftEnd - 2 * kTitleGap);
        // A title, or a view in its place, never runs under the items.
        s.width = std::min(s.width, room);
        double x = (w - s.width) / 2;
        x = std::max(x, leftEnd + kTitleGap);
        x = std::min(x, rightStart - kTitleGap - s.width);
        titleShown_->setFrame({{x, (h - s.height) / 2}, s});
    }
}

void NavigationBar::dumpProperties(nlohmann::json& entry) const {
    entry["barStyle"] = static_cast<int>(barStyle_);
    if (translucent_) entry["translucent"] = true;
    if (const auto tint = tintColor()) entry["tintColor"] = tint->hex();
    if (const auto image = shownBackgroundImage()) entry["backgroundImage"] = image->name;
    if (const auto image = shadowImage()) entry["shadowImage"] = image->name;
    nlohmann::json items = nlohmann::json::array();
    // An untitled item is written as null, so positions in the list still match the stack.
    for (const auto& item : items_) items.push_back(item->title() ? nlohmann::json(*item->title()) : nullptr);
    entry["items"] = items;
}

}  // namespace pellam::ui
