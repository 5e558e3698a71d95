// The shared look of the screens: layer decorations (gradient, rounded
// corners, border, shadow) and the icon and text buttons of the navigation
// bars, so every screen gets the same sizes, images and colours.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pellam::app {

// A target and action as the platform pairs them: who asks, the name that
// tells its actions apart, and what runs. An empty action does nothing.
struct ZPTargetAction {
    const void* target = nullptr;
    std::string name;
    std::function<void()> action;
};

inline constexpr const char* kZPBackArrowImageName = "icn-backarrow";
inline constexpr const char* kZPCompoundButtonBackgroundImageName = "generic-button-bg-right";
inline constexpr const char* kZPCompoundButtonSeparatorImageName = "icn-messageview-btn-tile";
inline constexpr int kZPCompoundButtonSeparatorTag = 1445;
inline constexpr double kZPNavBarButtonSide = 44;
inline constexpr double kZPTitleButtonFontSize = 13;
inline constexpr double kZPTitleButtonExtraWidth = 20;

class ZPGraphicManip {
  public:
    // Layer decoration.
    static void drawGradientOnView(ui::View& view, ui::Color top, ui::Color bottom);
    static void drawRoundedCornerOnView(ui::View& view, double radius);
    static void drawBorderOnView(ui::View& view, double width, ui::Color color);
    static void drawShadowOnView(ui::View& view, ui::Size offset, double radius, ui::Color color,
                                 double opacity);

    // Buttons and bar items.
    static std::shared_ptr<ui::Button> buttonWithIcon(ui::ImagePtr icon, ui::ImagePtr disabledIcon,
                                                      ZPTargetAction action);
    static void setupNavBarButton(ui::Button& button, ui::ImagePtr icon, ZPTargetAction action);
    static std::shared_ptr<ui::Button> navBarButtonWithIcon(ui::ImagePtr icon, ZPTargetAction action);
    static ui::BarButtonItemPtr navBarButtonItemWithIcon(ui::ImagePtr icon, ZPTargetAction action);
    static ui::BarButtonItemPtr backButtonItem(ZPTargetAction action = {});
    static ui::BarButtonItemPtr buttonItemWithSystemItem(ui::BarButtonSystemItem item, ZPTargetAction action);
    static ui::BarButtonItemPtr navBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                          ZPTargetAction action);
    static ui::BarButtonItemPtr compoundNavButtonItemWithLeftButton(const std::shared_ptr<ui::Button>& left,
                                                                    const std::shared_ptr<ui::Button>& right);

    // The named image resizable with caps of 2 at the top, 3 at the bottom
    // and half its width (rounded down) at each side.
    static ui::ImagePtr stretchableImageForCap(const std::string& name);
    static ui::ImagePtr stretchableImageForInsets(const ui::EdgeInsets& insets, const std::string& name);

    // The title button's colours.
    static ui::Color titleColor();
    static ui::Color disabledTitleColor();
};

}  // namespace pellam::app
