// Gives a screen's left and right bar buttons the shared background tiles,
// so that every screen's bar buttons look alike.
#pragma once

#include <memory>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::app {

inline constexpr const char* kZPLeftButtonTileName = "generic-button-bg-left";
inline constexpr const char* kZPRightButtonTileName = "generic-button-bg-right";

class ZPNavigationBarDecorator {
  public:
    static ZPNavigationBarDecorator& sharedInstance();

    // A bar button item counts only when its custom view is a button;
    // anything else is left alone.
    void addLeftEdge(ui::Button& button) const { setTile(button, left_); }
    void addLeftEdge(const ui::BarButtonItemPtr& item) const;
    void addRightEdge(ui::Button& button) const { setTile(button, right_); }
    void addRightEdge(const ui::BarButtonItemPtr& item) const;
    void addEdges(ui::NavigationItem& item) const;

    const ui::ImagePtr& leftTile() const { return left_; }
    const ui::ImagePtr& rightTile() const { return right_; }

  private:
    ZPNavigationBarDecorator();
    static void setTile(ui::Button& button, const ui::ImagePtr& tile);

    ui::ImagePtr left_;
    ui::ImagePtr right_;
};

}  // namespace pellam::app
