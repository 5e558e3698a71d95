// A bar of items, at the bottom of a navigation controller or on its own.
// Items go left to right: flexible spaces share what is left over, fixed
// spaces take their width (a negative one pulls the next item closer), and
// the rest sit at their own widths, centred in the bar's height, whatever
// that height is (a toolbar may be given a height of its own).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/BarAppearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class Toolbar : public View {
  public:
    // The margin at either end, and the gap between neighbouring items.
    static constexpr double kEdgeMargin = 12;
    static constexpr double kItemGap = 10;
    // How long animated item changes take.
    static constexpr double kItemsAnimationDuration = 0.2;

    explicit Toolbar(const Rect& frame = {});

    std::string className() const override { return "Toolbar"; }

    const std::vector<BarButtonItemPtr>& items() const { return items_; }
    // Animated, the new items' views fade in.
    void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> color);

    // Where it stands: a navigation controller's toolbar is at the bottom.
    ToolbarPosition position() const { return position_; }
    void setPosition(ToolbarPosition position);
    // The image for a position and metrics: the bar's own, else the global
    // record's, each looked up for the exact position and then for Any.
    ImagePtr backgroundImageForToolbarPosition(ToolbarPosition position, BarMetrics metrics) const;
    void setBackgroundImage(ImagePtr image, ToolbarPosition position, BarMetrics metrics);
    // The image the bar shows where it stands, for the current metrics: the
    // thinner bar of a phone held sideways shows the default metrics' image
    // when it has none of its own, as the platform's bars do.
    ImagePtr shownBackgroundImage() const;
    ImagePtr shadowImageForToolbarPosition(ToolbarPosition position) const;
    void setShadowImage(ImagePtr image, ToolbarPosition position);

    // The view shown for an item (null for spaces and items not on the bar).
    View* viewForItem(const BarButtonItem& item) const;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    void showLooks();
    std::vector<BarButtonItemPtr> items_;
    std::vector<ViewPtr> itemViews_;
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = false;
    std::optional<Color> tintColor_;
    ToolbarPosition position_ = ToolbarPosition::Any;
    std::map<std::pair<ToolbarPosition, BarMetrics>, ImagePtr> backgroundImages_;
    std::map<ToolbarPosition, ImagePtr> shadowImages_;
    std::shared_ptr<ImageView> background_;
    std::shared_ptr<ImageView> shadow_;
};

using ToolbarPtr = std::shared_ptr<Toolbar>;

}  // namespace pellam::ui
