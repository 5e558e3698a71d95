// On phones, bar buttons shrink in landscape (where the bar is lower) and
// grow back in portrait; tablets keep one size. Callers decide landscape
// with ZPIsLandscapeOrientation, so an upside-down phone keeps the portrait
// size.
#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace pellam::app {

class ZPNavButtonResizer {
  public:
    static constexpr ui::Size kIconPortrait{44, 44};
    static constexpr ui::Size kIconLandscape{32, 32};
    static constexpr ui::Size kCompoundPortrait{88, 44};
    static constexpr ui::Size kCompoundLandscape{64, 32};
    static constexpr double kSeparatorXPortrait = 47;
    static constexpr double kSeparatorXLandscape = 34;

    static void resizeNavButton(ui::View& button, bool landscape);
    static void resizeCompoundButton(ui::View& compound, bool landscape);
    static void repositionCompoundButtonSeperator(ui::View& compound, bool landscape);
    // The bar button item's custom view, when it has one.
    static void resizeNavButton(const ui::BarButtonItemPtr& item, bool landscape);
    static void resizeCompoundButton(const ui::BarButtonItemPtr& item, bool landscape);
};

}  // namespace pellam::app
