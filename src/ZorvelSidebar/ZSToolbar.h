// The in-sidebar browser's toolbar: a skin image stretched over the whole
// bar, redrawn when the skin changes once the bar has its first subview (the
// layouts that name this class fill it at once).
#pragma once

#include <memory>

#include "ZorvelSidebar/ZSSkinChangeListener.h"
#include "platform/ui/Toolbar.h"

namespace pellam::sidebar {

inline constexpr const char* kZSToolbarSkinKey = "Sidebar-Inline-Browser-Bar";

class ZSToolbar : public ui::Toolbar {
  public:
    explicit ZSToolbar(const ui::Rect& frame = {});

    std::string className() const override { return "ZSToolbar"; }

    void didAddSubview(ui::View* subview) override;

    const ZSSkinChangeListener* listener() const { return listener_.get(); }

  private:
    void redrawSkin();

    std::unique_ptr<ZSSkinChangeListener> listener_;
};

}  // namespace pellam::sidebar
