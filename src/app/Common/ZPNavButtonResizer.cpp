/*
 * Sets the frames of bar buttons for the current orientation on devices that are not tablets. The
 * overloads taking a bar button item unwrap its custom view and pass it to the ones taking a view,
 * and the compound version also moves the separator that ZPGraphicManip tagged.
 */
#include "app/Common/ZPNavButtonResizer.h"

#include "app/Common/ZPGraphicManip.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

namespace {

bool onTablet() {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
}

}  // namespace

void ZPNavButtonResizer::resizeNavButton(ui::View& button, bool landscape) {
    PELLAM_UI_CHECK_MAIN("resizing a bar button");
    if (onTablet()) return;
    const ui::Size size = landscape ? kIconLandscape : kIconPortrait;
    // The frame is replaced as a whole, so any earlier origin is lost and becomes 0, 0.
    button.setFrame({0, 0, size.width, size.height});
}

void ZPNavButtonResizer::resizeCompoundButton(ui::View& compound, bool landscape) {
    PELLAM_UI_CHECK_MAIN("resizing a bar button");
    if (onTablet()) return;
    const ui::Size size = landscape ? kCompoundLandscape : kCompoundPortrait;
    // The container is resized first: its halves follow through their autoresizing masks, 64 by 32
    // leaving 32 for each, but the separator keeps its old x until the next call moves it.
    compound.setFrame({0, 0, size.width, size.height});
    repositionCompoundButtonSeperator(compound, landscape);
}

// Changes x alone, 47 in portrait and 34 in landscape, and stops at the first subview with the
// tag. A view without a separator is left as it is.
void ZPNavButtonResizer::repositionCompoundButtonSeperator(ui::View& compound, bool landscape) {
    for (const auto& sub : compound.subviews()) {
        if (sub->tag() != kZPCompoundButtonSeparatorTag) continue;
        ui::Rect frame = sub->frame();
        frame.origin.x = landscape ? kSeparatorXLandscape : kSeparatorXPortrait;
        sub->setFrame(frame);
        return;
    }
}

void ZPNavButtonResizer::resizeNavButton(const ui::BarButtonItemPtr& item, bool landscape) {
    if (item && item->customView()) resizeNavButton(*item->customView(), landscape);
}

void ZPNavButtonResizer::resizeCompoundButton(const ui::BarButtonItemPtr& item, bool landscape) {
    if (item && item->customView()) resizeCompoundButton(*item->customView(), landscape);
}

}  // namespace pellam::app
