/*
 * Draws the bar's background from the shared skin images, once on construction and again on each
 * skin change that the listener reports.
 */
#include "ZorvelSidebar/ZSToolbar.h"

namespace pellam::sidebar {

ZSToolbar::ZSToolbar(const ui::Rect& frame) : ui::Toolbar(frame) {
    redrawSkin();
}

void ZSToolbar::didAddSubview(ui::View* subview) {
    ui::Toolbar::didAddSubview(subview);
    // Later subviews find the listener in place, so the handler is registered once per bar.
    if (listener_) return;
    listener_ = std::make_unique<ZSSkinChangeListener>();
    listener_->beginListeningWithHandler([this] { redrawSkin(); });
}

void ZSToolbar::redrawSkin() {
    auto image = ZSImageAsset::sharedManager().imageWithKey(kZSToolbarSkinKey);
    for (auto metrics : {ui::BarMetrics::Default, ui::BarMetrics::LandscapePhone}) {
        setBackgroundImage(image, ui::ToolbarPosition::Any, metrics);
    }
    setNeedsDisplay();
}

}  // namespace pellam::sidebar
