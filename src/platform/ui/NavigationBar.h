// The bar along the top of a navigation controller (or on its own): a
// stack of navigation items of which it shows the top one (its title or
// title view and its items) and a back button titled after the item below.
// Its looks (style, tint, background and shadow images per bar metrics,
// title text attributes) are its own when set, else the global record's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/BarAppearance.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class NavigationBar : public View {
  public:
    explicit NavigationBar(const Rect& frame = {});
    ~NavigationBar() override;

    std::string className() const override { return "NavigationBar"; }

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    // The bar's own tint, or the global record's.
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> color);
    ImagePtr backgroundImageForBarMetrics(BarMetrics metrics) const;
    void setBackgroundImage(ImagePtr image, BarMetrics metrics);
    // The image the bar shows for the current metrics: the thinner bar of a
    // phone held sideways shows the default metrics' image when it has none
    // of its own, as the platform's bars do.
    ImagePtr shownBackgroundImage() const;
    ImagePtr shadowImage() const;
    void setShadowImage(ImagePtr image);
    std::optional<TextAttributes> titleTextAttributes() const;
    void setTitleTextAttributes(std::optional<TextAttributes> attributes);

    // ---- items --------------------------------------------------------------
    const std::vector<NavigationItemPtr>& items() const { return items_; }
    void setItems(std::vector<NavigationItemPtr> items, bool animated = false);
    void pushNavigationItem(NavigationItemPtr item, bool animated = false);
    NavigationItemPtr popNavigationItemAnimated(bool animated);
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
    NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }

    // What a tap on the back button does. A bar on its own pops its top
    // item; a navigation controller pops its top controller instead.
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

    // ---- what it shows (for tests) --------------------------------------------
    // Null when not shown.
    View* backButton() const;
    View* titleView() const { return titleShown_.get(); }
    View* leftItemView() const { return leftShown_.get(); }
    View* rightItemView() const { return rightShown_.get(); }

    // The full width it is given, at the height of the current metrics.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    friend class NavigationItem;
    void itemDidChange();
    void watch(const NavigationItemPtr& item);
    void unwatch(const NavigationItemPtr& item);
    void show(ViewPtr& slot, ViewPtr view);
    Font titleFont() const;

    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = false;
    std::optional<Color> tintColor_;
    std::map<BarMetrics, ImagePtr> backgroundImages_;
    ImagePtr shadowImage_;
    std::optional<TextAttributes> titleTextAttributes_;
    std::vector<NavigationItemPtr> items_;
    std::function<void()> backAction_;

    std::shared_ptr<ImageView> background_;
    std::shared_ptr<ImageView> shadow_;
    std::shared_ptr<Label> titleLabel_;
    BarButtonItemPtr backItemShown_;
    ViewPtr backShown_;
    ViewPtr leftShown_;
    ViewPtr titleShown_;
    // The rightmost item's view, and every right item's view shown.
    ViewPtr rightShown_;
    std::vector<ViewPtr> rightViews_;
};

using NavigationBarPtr = std::shared_ptr<NavigationBar>;

}  // namespace pellam::ui
