/*
 * Builds a view the size of the screen and, on phones, puts a dark box with a running spinner in
 * its middle. The view's frame is set first because the box is placed from its bounds. Rotation
 * replaces just the frame and leaves the box to its autoresizing mask.
 */
#include "app/Common/ZPFullScreenModalActivityOverlay.h"

#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

ui::Rect ZPFullScreenModalActivityOverlay::frameForOrientation(ui::InterfaceOrientation orientation) {
    const ui::Rect bounds = ui::Screen::mainScreen().bounds();
    if (!ui::isLandscape(orientation)) return bounds;
    // Bounds of 320 by 480 become 480 by 320, with the origin at zero.
    return {0, 0, bounds.size.height, bounds.size.width};
}

ZPFullScreenModalActivityOverlay::ZPFullScreenModalActivityOverlay()
    : ui::View(frameForOrientation(ui::Application::sharedApplication().statusBarOrientation())) {
    PELLAM_UI_CHECK_MAIN("ZPFullScreenModalActivityOverlay");
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setBackgroundColor(ui::Color::clear());
    // Leaving here keeps box_ and spinner_ null.
    if (ui::Device::currentDevice().idiom() != ui::UserInterfaceIdiom::Phone) return;

    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    const ui::Size spin = spinner_->frame().size;
    // A spinner 40 wide gives a box 160 wide, placed at x 80 in a view 320 wide.
    const ui::Size boxSize{spin.width * kBoxSpinnerMultiple, spin.height * kBoxSpinnerMultiple};
    const ui::Rect own = bounds();
    box_ = std::make_shared<ui::View>(ui::Rect((own.size.width - boxSize.width) / 2,
                                               (own.size.height - boxSize.height) / 2, boxSize.width,
                                               boxSize.height));
    box_->setBackgroundColor(ui::Color::black());
    box_->setAlpha(kBoxAlpha);
    box_->layer().setCornerRadius(kBoxCornerRadius);
    box_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                              ui::FlexibleBottomMargin);
    addSubview(box_);
    // The centre is in the box's own coordinates, hence half its size.
    spinner_->setCenter({boxSize.width / 2, boxSize.height / 2});
    box_->addSubview(spinner_);
    spinner_->startAnimating();
}

void ZPFullScreenModalActivityOverlay::rotateToOrientation(ui::InterfaceOrientation orientation) {
    PELLAM_UI_CHECK_MAIN("ZPFullScreenModalActivityOverlay::rotateToOrientation");
    setFrame(frameForOrientation(orientation));
}

}  // namespace pellam::app
