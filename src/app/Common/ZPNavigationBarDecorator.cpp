/*
 * Puts shared background tiles on the buttons of navigation items. The single instance loads both
 * tiles when it is first asked for and only hands them out afterwards; the overloads for items
 * look for a button inside and pass it on to setTile.
 */
#include "app/Common/ZPNavigationBarDecorator.h"

#include "app/Common/ZPGraphicManip.h"
#include "platform/ui/Control.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

namespace {

// Gives null for a null item, an item without a custom view and a custom view of another kind. The
// compound item from ZPGraphicManip is such a case: its container is a plain view with its own
// background.
ui::Button* buttonOf(const ui::BarButtonItemPtr& item) {
    return item ? dynamic_cast<ui::Button*>(item->customView().get()) : nullptr;
}

}  // namespace

ZPNavigationBarDecorator& ZPNavigationBarDecorator::sharedInstance() {
    static ZPNavigationBarDecorator decorator;
    return decorator;
}

// The insets keep one point unstretched at the right of the left tile and at the left of the right
// tile, the sides that face the middle of the bar.
ZPNavigationBarDecorator::ZPNavigationBarDecorator()
    : left_(ZPGraphicManip::stretchableImageForInsets({0, 0, 0, 1}, kZPLeftButtonTileName)),
      right_(ZPGraphicManip::stretchableImageForInsets({0, 1, 0, 0}, kZPRightButtonTileName)) {}

// The tile is set for each of the four states, so a button looks the same when pressed, selected
// or disabled.
void ZPNavigationBarDecorator::setTile(ui::Button& button, const ui::ImagePtr& tile) {
    PELLAM_UI_CHECK_MAIN("a bar button's tile");
    for (unsigned state : {ui::ControlStateNormal, ui::ControlStateHighlighted, ui::ControlStateDisabled,
                           ui::ControlStateSelected})
        button.setBackgroundImage(tile, state);
}

void ZPNavigationBarDecorator::addLeftEdge(const ui::BarButtonItemPtr& item) const {
    if (auto* button = buttonOf(item)) addLeftEdge(*button);
}

void ZPNavigationBarDecorator::addRightEdge(const ui::BarButtonItemPtr& item) const {
    if (auto* button = buttonOf(item)) addRightEdge(*button);
}

void ZPNavigationBarDecorator::addEdges(ui::NavigationItem& item) const {
    addLeftEdge(item.leftBarButtonItem());
    addRightEdge(item.rightBarButtonItem());
}

}  // namespace pellam::app
