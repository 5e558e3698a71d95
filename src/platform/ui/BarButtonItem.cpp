/*
 * Turns bar items into views and keeps those views in step with the items. The factories fill in a
 * new item, and viewForBar() gives a bar either the item's custom view or a button built on first
 * request, whose tap comes back to sendAction(). The setters here store their value and then call
 * changed(), which pushes the item's look into the button and asks the view holding it to lay out
 * again. The item owns its button while the button knows the item only weakly, so the two form no
 * ownership cycle.
 */
#include "platform/ui/BarButtonItem.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/Button.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// The height of an item's button in a bar of the usual height.
constexpr double kItemButtonHeight = 30;

// Null for the two spaces, which is how title() comes to answer nothing for them.
const char* systemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done:
            return "Done";
        case BarButtonSystemItem::Cancel:
            return "Cancel";
        case BarButtonSystemItem::Edit:
            return "Edit";
        case BarButtonSystemItem::Save:
            return "Save";
        case BarButtonSystemItem::Add:
            return "+";
        case BarButtonSystemItem::FlexibleSpace:
        case BarButtonSystemItem::FixedSpace:
            break;
    }
    return nullptr;
}

// The kind that describe() writes; unlike systemTitle() it names the spaces too.
const char* systemName(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done:
            return "done";
        case BarButtonSystemItem::Cancel:
            return "cancel";
        case BarButtonSystemItem::Edit:
            return "edit";
        case BarButtonSystemItem::Save:
            return "save";
        case BarButtonSystemItem::Add:
            return "add";
        case BarButtonSystemItem::FlexibleSpace:
            return "flexibleSpace";
        case BarButtonSystemItem::FixedSpace:
            return "fixedSpace";
    }
    return "";
}

// WCAG's relative luminance of a colour (its alpha left aside).
double luminance(const Color& colour) {
    // Undoes the sRGB curve for a component from 0 to 1, because the weighted sum below holds only
    // for linear light: 0.5 becomes about 0.214.
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

// The lighter colour goes on top whichever argument it is: equal luminances give 1, black against
// white gives 1.05 / 0.05 = 21.
double contrast(const Color& a, const Color& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const Color kDarkTitle = Color::rgba8(34, 34, 34);

// The button a bar shows a titled or imaged item with.
class BarItemButton : public Button {
  public:
    explicit BarItemButton(std::weak_ptr<BarButtonItem> item) : item_(std::move(item)) {
        titleLabel().setFont(Font::boldSystemFontOfSize(12));
        setTitleColor(Color::white(), ControlStateNormal);
        setTitleColor(Color::gray(1, 0.5), ControlStateDisabled);
    }
    std::string className() const override { return "BarButtonItemView"; }
    // The item's width is a lower bound only: content 42 wide with an item width of 60 gives 60,
    // with 30 it stays 42. An item already gone counts as width 0.
    Size sizeThatFits(Size size) const override {
        const Size content = Button::sizeThatFits(size);
        const auto item = item_.lock();
        const double least = item ? item->width() : 0;
        return {std::max(content.width, least), kItemButtonHeight};
    }
    void dumpProperties(nlohmann::json& entry) const override {
        Button::dumpProperties(entry);
        if (const auto item = item_.lock()) entry["item"] = item->describe();
    }

  private:
    std::weak_ptr<BarButtonItem> item_;
};

}  // namespace

BarButtonItemPtr BarButtonItem::withCustomView(ViewPtr view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

BarButtonItemPtr BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = system;
    // The spaces become Bordered too, which shows nowhere, as viewForBar() makes no button for
    // them.
    item->style_ =
        system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
    item->action_ = std::move(action);
    return item;
}

BarButtonItemPtr BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

BarButtonItemPtr BarButtonItem::withImage(ImagePtr image, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

const BarButtonItemPtr& BarButtonItem::flexibleSpace() {
    // Made on first use and then handed to every caller, so a change made through this pointer
    // reaches all bars that use it.
    static const BarButtonItemPtr shared = withSystemItem(BarButtonSystemItem::FlexibleSpace);
    return shared;
}

BarButtonItemPtr BarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(BarButtonSystemItem::FixedSpace);
    item->width_ = width;
    return item;
}

std::optional<std::string> BarButtonItem::title() const {
    // A title set on the item wins over the system one; setting it back to nothing brings the
    // system title back.
    if (title_) return title_;
    if (systemItem_) {
        if (const char* t = systemTitle(*systemItem_)) return std::string(t);
    }
    return std::nullopt;
}

void BarButtonItem::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setImage(ImagePtr image) {
    image_ = std::move(image);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    changed();
}

void BarButtonItem::setWidth(double width) {
    width_ = width;
    changed();
}

void BarButtonItem::setCustomView(ViewPtr view) {
    // The old view has to leave its bar here, since the item forgets it below. Its superview is
    // read before the removal, after which the view no longer knows it. Passing the same view
    // again leaves it in place.
    if (customView_ && customView_ != view && customView_->superview()) {
        View* bar = customView_->superview();
        customView_->removeFromSuperview();
        bar->setNeedsLayout();
    }
    customView_ = std::move(view);
    changed();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

void BarButtonItem::sendAction() {
    PELLAM_UI_CHECK_MAIN("a bar button item");
    if (!enabled_ || !action_) return;
    // The action may drop the last other reference to this item, for example by replacing a bar's
    // items; this one keeps the sender alive until the action returns.
    const auto keep = shared_from_this();
    action_(*this);
}

void BarButtonItem::setBarTint(std::optional<Color> tint) {
    PELLAM_UI_CHECK_MAIN("a bar button item");
    // The bar asks at every layout: only a change redraws, or the bar would
    // lay out for ever.
    if (tint == barTint_) return;
    barTint_ = std::move(tint);
    changed();
}

ViewPtr BarButtonItem::viewForBar() {
    PELLAM_UI_CHECK_MAIN("a bar button item");
    if (customView_) return customView_;
    if (isSpace()) return nullptr;
    if (!button_) {
        auto button = std::make_shared<BarItemButton>(weak_from_this());
        std::weak_ptr<BarButtonItem> weak = weak_from_this();
        // The item owns the button and the button owns this closure, so capturing a strong pointer
        // would keep both alive for ever.
        button->addTarget(this, "sendAction", ControlEventTouchUpInside, [weak](Control&) {
            if (auto item = weak.lock()) item->sendAction();
        });
        // Stored before changed() runs, because changed() styles only the button it finds in
        // button_.
        button_ = button;
        changed();
    }
    return button_;
}

void BarButtonItem::changed() {
    PELLAM_UI_CHECK_MAIN("a bar button item");
    // Before the first viewForBar() there is no button and the cast gives null; values set until
    // then wait in the item and are applied when the button is made.
    if (auto* button = dynamic_cast<Button*>(button_.get())) {
        const bool bordered = style_ != BarButtonItemStyle::Plain;
        // An image replaces the title on the button, though title() still answers it.
        button->setTitle(image_ ? std::nullopt : title(), ControlStateNormal);
        button->setImage(image_, ControlStateNormal);
        // Set before the size is worked out below, which counts these insets: a title 40 wide
        // makes a bordered button 60 wide and a plain one 52.
        button->setContentEdgeInsets({0, bordered ? 10.0 : 6.0, 0, bordered ? 10.0 : 6.0});
        button->setEnabled(enabled_);
        // A bordered item sits in a rounded frame, a done item in a filled
        // one; a plain item is its title alone.
        Layer& look = button->layer();
        look.setCornerRadius(bordered ? 5 : 0);
        look.setBorderWidth(bordered ? 1 : 0);
        look.setBorderColor(Color::gray(0, 0.35));
        std::optional<Color> fill;
        // Done comes first, so a done item keeps its own fill on a tinted bar. A tint of (0.5,
        // 0.25, 1) gives a bordered item (0.4, 0.2, 0.8), always opaque; a plain item gets no
        // fill.
        if (style_ == BarButtonItemStyle::Done)
            fill = Color::rgba8(0x2a, 0x5c, 0xd0);
        else if (bordered && barTint_)
            fill = Color{barTint_->red * 0.8, barTint_->green * 0.8, barTint_->blue * 0.8, 1};
        else if (bordered)
            fill = Color::gray(1, 0.12);
        button->setBackgroundColor(fill);
        // Contrast can be judged only against an opaque fill; over the light wash or no fill the
        // bar shows through, and the title stays white. The done fill also keeps white, at a
        // contrast of about 5.9 against 2.7 for the dark title.
        const bool darkTitle =
            fill && fill->alpha == 1 && contrast(kDarkTitle, *fill) > contrast(Color::white(), *fill);
        button->setTitleColor(darkTitle ? kDarkTitle : Color::white(), ControlStateNormal);
        const Rect f = button->frame();
        // Only the size follows the new content; the origin stays until the bar lays out and
        // places its items again.
        button->setFrame({f.origin, button->sizeThatFits({})});
        if (View* bar = button->superview()) bar->setNeedsLayout();
    }
    // A custom view is not restyled, only its superview is asked to lay out, since a new item
    // width or a new view can move the neighbours.
    if (customView_ && customView_->superview()) customView_->superview()->setNeedsLayout();
}

nlohmann::json BarButtonItem::describe() const {
    nlohmann::json j;
    // Asked in the order viewForBar() decides, so the kind named is the one a bar shows: a custom
    // view hides whatever else the item holds.
    if (customView_) {
        j["kind"] = "custom";
        j["view"] = customView_->className();
    } else if (systemItem_) {
        j["kind"] = systemName(*systemItem_);
    } else if (image_) {
        j["kind"] = "image";
    } else {
        j["kind"] = "title";
    }
    if (const auto t = title(); t && !customView_) j["title"] = *t;
    if (image_) j["image"] = image_->name;
    // A fixed space reports its width even at 0, where the width is all it has; other items only
    // when one was set.
    if (isFixedSpace() || width_ != 0) j["width"] = width_;
    if (!customView_ && !isSpace()) j["style"] = static_cast<int>(style_);
    if (!enabled_) j["enabled"] = false;
    return j;
}

}  // namespace pellam::ui
