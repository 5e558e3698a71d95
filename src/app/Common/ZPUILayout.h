// Placing views by their frames: moving and resizing one, and laying a row
// or column of views out one after the other (the compose screen and its
// attachment strip).
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace pellam::app {

// A view tagged so pops in when it is laid out as the last entry; it is
// tagged kZPUILayoutPoppedTag afterwards, so it pops only once.
inline constexpr int kZPUILayoutPopInTag = 99;
inline constexpr int kZPUILayoutPoppedTag = 100;
inline constexpr double kZPUILayoutPopInDuration = 0.3;
inline constexpr const char* kZPUILayoutPopInAnimationKey = "popIn";

struct ZPUIHelper {
    static void moveView(ui::View& view, ui::Point position);
    static void resizeView(ui::View& view, ui::Size size);
};

struct ZPUILayout {
    static void changeOriginTo(ui::Point origin, ui::View& view);

    // Direction 0 places the views left to right, any other value top to
    // bottom, from the padding on, `spacing` apart. Null entries and hidden
    // views are skipped, but the spacing goes by index: a hidden or null
    // last entry still leaves one spacing after the last placed view.
    // Returns the size the views need, padding counted at both ends.
    static ui::Size floatLayoutViews(const std::vector<std::shared_ptr<ui::View>>& views, int direction,
                                     double spacing, ui::Point padding);
};

}  // namespace pellam::app
