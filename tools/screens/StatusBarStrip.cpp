/*
 * Reads the shared Application for the bar's frame, style and network state and builds one view
 * from labels, small plain views and, while the network is busy, a spinner. The strip is laid out
 * as a horizontal bar in its own coordinates, then centred on the frame and turned to match it. It
 * is a picture of the moment of the call: nothing here updates it, so a later change of style or
 * activity needs a new strip.
 */
#include "StatusBarStrip.h"

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace pellam::screens {

using namespace pellam::ui;

namespace {

std::shared_ptr<Label> stripLabel(const std::string& text, const Font& font, Color color,
                                  TextAlignment alignment, const Rect& frame) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    return label;
}

// A battery, full: an outlined body, its fill and the terminal's nub.
ViewPtr battery(Color ink, Point origin) {
    auto body = std::make_shared<View>(Rect{origin.x, origin.y, 22, 10});
    body->layer().setBorderWidth(1);
    body->layer().setBorderColor(ink);
    body->layer().setCornerRadius(2);
    auto fill = std::make_shared<View>(Rect{2, 2, 18, 6});
    fill->setBackgroundColor(ink);
    body->addSubview(fill);
    // The nub lies outside the body's 22-point bounds, so it shows only while the body does not
    // clip its subviews. With it the battery is 24 points wide.
    auto nub = std::make_shared<View>(Rect{22, 3, 2, 4});
    nub->setBackgroundColor(ink);
    body->addSubview(nub);
    return body;
}

}  // namespace

ViewPtr makeStatusBarStrip() {
    const Application& app = Application::sharedApplication();
    const Rect frame = app.statusBarFrame();
    if (frame.isEmpty()) return nullptr;
    // The frame is in the screen's coordinates, along whichever edge the
    // interface's top is on: the strip is laid out upright along that edge
    // and turned with the interface, so a landscape picture reads as one.
    const bool upright = frame.width() >= frame.height();
    // Length and thickness, whichever way the frame lies: a frame 20 wide and 480 high gives a
    // strip of 480 by 20.
    const double width = upright ? frame.width() : frame.height();
    const double height = upright ? frame.height() : frame.width();
    auto strip = std::make_shared<View>(Rect{0, 0, width, height});
    // Placed by its centre because the turn is made about it; a quarter turn then lands the strip
    // exactly on the frame.
    strip->setCenter({frame.midX(), frame.midY()});
    constexpr double kQuarterTurn = 1.5707963267948966;
    if (!upright) {
        // A bar on the right edge turns clockwise and one on the left edge the other way, so the
        // strip's top faces outwards.
        strip->setTransform(AffineTransform::makeRotation(frame.origin.x > 0 ? kQuarterTurn : -kQuarterTurn));
    } else if (frame.origin.y > 0) {
        strip->setTransform(AffineTransform::makeRotation(2 * kQuarterTurn));
    } else {
        strip->setAutoresizingMask(FlexibleWidth | FlexibleBottomMargin);
    }
    strip->setUserInteractionEnabled(false);
    const bool dark = app.statusBarStyle() != StatusBarStyle::Default;
    const Color ink = dark ? Color::white() : Color::black();
    if (app.statusBarStyle() == StatusBarStyle::BlackTranslucent) {
        strip->setBackgroundColor(Color::black().withAlpha(0.5));
    } else {
        strip->setBackgroundColor(dark ? Color::black() : Color::rgba8(0xe6, 0xe6, 0xeb));
    }
    strip->addSubview(stripLabel("Pellam", Font::systemFontOfSize(12), ink, TextAlignment::Left,
                                 {6, 0, width / 2 - 40, height}));
    strip->addSubview(stripLabel("9:41 AM", Font::boldSystemFontOfSize(12), ink, TextAlignment::Center,
                                 {width / 2 - 40, 0, 80, height}));
    // 24 is the body and its nub, 6 the margin: on a 320-point strip the battery runs from 290 to
    // 314.
    auto charge = battery(ink, {width - 6 - 24, (height - 10) / 2});
    charge->setAutoresizingMask(FlexibleLeftMargin);
    strip->addSubview(charge);
    // Ends 36 points from the right edge, 6 short of the battery: from 200 to 284 on a 320-point
    // strip.
    auto percent = stripLabel("100%", Font::systemFontOfSize(12), ink, TextAlignment::Right,
                              {width / 2 + 40, 0, width / 2 - 40 - 36, height});
    percent->setAutoresizingMask(FlexibleLeftMargin);
    strip->addSubview(percent);
    if (app.isNetworkActivityIndicatorVisible()) {
        auto spinner = std::make_shared<ActivityIndicatorView>(dark ? ActivityIndicatorStyle::White
                                                                    : ActivityIndicatorStyle::Gray);
        spinner->setTransform(AffineTransform::makeScale(0.7, 0.7));
        spinner->setCenter({60 + 6, height / 2});
        spinner->startAnimating();
        strip->addSubview(spinner);
    }
    return strip;
}

}  // namespace pellam::screens
