/*
 * Moves and sizes views through their frames and lays lists of them out in a row or column.
 * floatLayoutViews walks the list with a cursor, places each visible view through changeOriginTo
 * and starts the pop-in animation on a last entry tagged for it.
 */
#include "app/Common/ZPUILayout.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

namespace {

// Grows the layer from a tenth of its size to the identity transform. Changing the tag afterwards
// is what stops the next layout pass from starting the animation again.
void popIn(ui::View& view) {
    ui::LayerAnimation pop;
    pop.keyPath = "transform";
    pop.fromValue = ui::AffineTransform::makeScale(0.1, 0.1);
    pop.toValue = ui::AffineTransform{};
    pop.duration = kZPUILayoutPopInDuration;
    pop.removedOnCompletion = true;
    view.layer().addAnimation(pop, kZPUILayoutPopInAnimationKey);
    view.setTag(kZPUILayoutPoppedTag);
}

}  // namespace

void ZPUIHelper::moveView(ui::View& view, ui::Point position) {
    view.setFrame({position, view.frame().size});
}

void ZPUIHelper::resizeView(ui::View& view, ui::Size size) {
    view.setFrame({view.frame().origin, size});
}

void ZPUILayout::changeOriginTo(ui::Point origin, ui::View& view) {
    view.setFrame({origin, view.frame().size});
}

// For direction 0, padding 10, 5, spacing 8 and views of 40 by 30 and 20 by 50, the cursor's x
// goes 10, 58, 78 and the tallest height is 50. The result is 10 + 78 = 88 by 5 + 55 = 60. With no
// visible view it is twice the padding.
ui::Size ZPUILayout::floatLayoutViews(const std::vector<std::shared_ptr<ui::View>>& views, int direction,
                                      double spacing, ui::Point padding) {
    PELLAM_UI_CHECK_MAIN("ZPUILayout::floatLayoutViews");
    const bool leftToRight = direction == 0;
    ui::Point cursor = padding;
    double cross = 0;
    const std::size_t n = views.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& view = views[i];
        if (!view || view->isHidden()) continue;
        changeOriginTo(cursor, *view);
        const ui::Size size = view->frame().size;
        const double gap = i + 1 < n ? spacing : 0;
        if (leftToRight) {
            cross = std::max(cross, size.height);
            cursor.x += size.width + gap;
        } else {
            cross = std::max(cross, size.width);
            cursor.y += size.height + gap;
        }
        if (view->tag() == kZPUILayoutPopInTag && i + 1 == n) popIn(*view);
    }
    if (leftToRight)
        cursor.y += cross;
    else
        cursor.x += cross;
    return {padding.x + cursor.x, padding.y + cursor.y};
}

}  // namespace pellam::app
