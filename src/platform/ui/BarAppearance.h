// The looks navigation bars and toolbars share: a style record that bars
// read for every value they were not given themselves. The application sets
// the global records once at launch; a bar's own setting wins over them.
#pragma once

#include <map>
#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace pellam::ui {

// The platform's values.
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };
// Which height a bar has: the phone's landscape bars are thinner.
enum class BarMetrics { Default = 0, LandscapePhone = 1 };
// Where a toolbar stands.
enum class ToolbarPosition { Any = 0, Bottom = 1, Top = 2 };

// How a bar's title (or an item's) is drawn; unset values use the bar's
// default.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> textColor;
    std::optional<Color> textShadowColor;
    std::optional<Size> textShadowOffset;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct NavigationBarAppearance {
    std::optional<Color> tintColor;
    std::optional<TextAttributes> titleTextAttributes;
    std::map<BarMetrics, ImagePtr> backgroundImages;
    ImagePtr shadowImage;
};

struct ToolbarAppearance {
    std::optional<Color> tintColor;
    std::map<std::pair<ToolbarPosition, BarMetrics>, ImagePtr> backgroundImages;
    std::map<ToolbarPosition, ImagePtr> shadowImages;
};

// The global records (main thread). Tests put them back with reset.
NavigationBarAppearance& navigationBarAppearance();
ToolbarAppearance& toolbarAppearance();
void resetBarAppearance();

// The bar's height for the metrics: 44, or 32 for the phone held sideways.
inline constexpr double kBarHeight = 44;
inline constexpr double kLandscapePhoneBarHeight = 32;
// The metrics the current device and interface orientation call for.
BarMetrics currentBarMetrics();
inline double barHeightForMetrics(BarMetrics metrics) {
    return metrics == BarMetrics::LandscapePhone ? kLandscapePhoneBarHeight : kBarHeight;
}

}  // namespace pellam::ui
