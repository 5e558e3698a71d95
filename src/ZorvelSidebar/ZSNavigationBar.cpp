#include "ZorvelSidebar/ZSNavigationBar.h"

namespace pellam::sidebar {

ZSNavigationBar::ZSNavigationBar(const ui::Rect& frame) : ui::NavigationBar(frame) {
    redrawSkin();
    listener_.beginListeningWithHandler([this] { redrawSkin(); });
}

ui::Size ZSNavigationBar::sizeThatFits(ui::Size) const {
    return frame().size;
}

void ZSNavigationBar::redrawSkin() {
    auto image = ZSImageAsset::sharedManager().imageWithKey(kZSNavigationBarSkinKey);
    // The bar's background view stretches it over the bar in either metrics.
    for (auto metrics : {ui::BarMetrics::Default, ui::BarMetrics::LandscapePhone})
        setBackgroundImage(image, metrics);
    setNeedsDisplay();
}

}  // namespace pellam::sidebar
