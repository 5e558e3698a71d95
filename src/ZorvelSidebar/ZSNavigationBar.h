// The drawer's navigation bar: a skin image stretched over the whole bar in
// place of the platform's background, redrawn when the skin changes.
#pragma once

#include <memory>

#include "ZorvelSidebar/ZSSkinChangeListener.h"
#include "platform/ui/NavigationBar.h"

namespace pellam::sidebar {

inline constexpr const char* kZSNavigationBarSkinKey = "Sidebar-Identity-Bar";

class ZSNavigationBar : public ui::NavigationBar {
  public:
    explicit ZSNavigationBar(const ui::Rect& frame = {});

    std::string className() const override { return "ZSNavigationBar"; }

    // The size it has: a navigation controller that lays it out keeps the
    // frame it was given.
    ui::Size sizeThatFits(ui::Size size) const override;

    const ZSSkinChangeListener& listener() const { return listener_; }

  private:
    // Shows the skin's image for the key as the bar's whole background and
    // marks the bar for redisplay.
    void redrawSkin();

    ZSSkinChangeListener listener_;
};

}  // namespace pellam::sidebar
