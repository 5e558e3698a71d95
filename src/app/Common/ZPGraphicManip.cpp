/*
 * Decorates view layers and builds navigation bar buttons, keeping no state of its own: a method
 * either changes the view handed in or returns a new object. The icon items form a chain, from
 * backButtonItem through navBarButtonItemWithIcon and navBarButtonWithIcon down to
 * setupNavBarButton, which hooks up the tap and sets the size and images. Title items and the
 * two-button compound are put together separately. The compound's separator carries a tag by which
 * ZPNavButtonResizer finds it again.
 */
#include "app/Common/ZPGraphicManip.h"

#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::app {

namespace {

// Registers nothing when target and action are both empty, as with backButtonItem's default
// argument. A target alone is still registered under its name; the handler then finds no action
// and returns, since calling an empty std::function would throw.
void addTouchUpInside(ui::Button& button, const ZPTargetAction& action) {
    if (!action.action && !action.target) return;
    button.addTarget(action.target, action.name, ui::ControlEventTouchUpInside,
                     [run = action.action](ui::Control&) {
                         if (run) run();
                     });
}

}  // namespace

// Index 0 puts the gradient beneath the sublayers already there. Its frame is copied from the
// bounds once, so the view should have its size before the call, and a second call adds another
// layer instead of replacing the first.
void ZPGraphicManip::drawGradientOnView(ui::View& view, ui::Color top, ui::Color bottom) {
    PELLAM_UI_CHECK_MAIN("ZPGraphicManip::drawGradientOnView");
    auto gradient = std::make_shared<ui::GradientLayer>();
    gradient->setFrame(view.bounds());
    gradient->setColors({top, bottom});
    view.layer().insertSublayerAtIndex(gradient, 0);
}

void ZPGraphicManip::drawRoundedCornerOnView(ui::View& view, double radius) {
    view.layer().setCornerRadius(radius);
    // The radius alone shapes the layer's own background and border; masking is what cuts images
    // and sublayers at the corners too.
    view.layer().setMasksToBounds(true);
}

void ZPGraphicManip::drawBorderOnView(ui::View& view, double width, ui::Color color) {
    view.layer().setBorderWidth(width);
    view.layer().setBorderColor(color);
}

void ZPGraphicManip::drawShadowOnView(ui::View& view, ui::Size offset, double radius, ui::Color color,
                                      double opacity) {
    view.layer().setShadowOffset(offset);
    view.layer().setShadowRadius(radius);
    view.layer().setShadowColor(color);
    view.layer().setShadowOpacity(opacity);
}

std::shared_ptr<ui::Button> ZPGraphicManip::buttonWithIcon(ui::ImagePtr icon, ui::ImagePtr disabledIcon,
                                                           ZPTargetAction action) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    addTouchUpInside(*button, action);
    button->setImage(std::move(icon), ui::ControlStateNormal);
    button->setImage(std::move(disabledIcon), ui::ControlStateDisabled);
    return button;
}

void ZPGraphicManip::setupNavBarButton(ui::Button& button, ui::ImagePtr icon, ZPTargetAction action) {
    addTouchUpInside(button, action);
    // The bounds give the button its size and leave its position to whoever places it.
    button.setBounds({0, 0, kZPNavBarButtonSide, kZPNavBarButtonSide});
    button.setImage(icon, ui::ControlStateNormal);
    // The same icon serves the pressed state, so a tap does not change the picture. The pointer is
    // moved only here, after the normal state was given its copy.
    button.setImage(std::move(icon), ui::ControlStateHighlighted);
}

std::shared_ptr<ui::Button> ZPGraphicManip::navBarButtonWithIcon(ui::ImagePtr icon, ZPTargetAction action) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    setupNavBarButton(*button, std::move(icon), std::move(action));
    return button;
}

ui::BarButtonItemPtr ZPGraphicManip::navBarButtonItemWithIcon(ui::ImagePtr icon, ZPTargetAction action) {
    return ui::BarButtonItem::withCustomView(navBarButtonWithIcon(std::move(icon), std::move(action)));
}

ui::BarButtonItemPtr ZPGraphicManip::backButtonItem(ZPTargetAction action) {
    return navBarButtonItemWithIcon(ui::Image::imageNamed(kZPBackArrowImageName), std::move(action));
}

ui::BarButtonItemPtr ZPGraphicManip::buttonItemWithSystemItem(ui::BarButtonSystemItem item,
                                                              ZPTargetAction action) {
    ui::BarButtonItem::Action run;
    // Only the action goes on to the item; target and name are not used here. Without the test,
    // the wrapper would make an empty action look like a real one and throw when tapped.
    if (action.action) run = [a = std::move(action.action)](ui::BarButtonItem&) { a(); };
    return ui::BarButtonItem::withSystemItem(item, std::move(run));
}

ui::Color ZPGraphicManip::titleColor() {
    // Dividing by 255.0 keeps the fraction: 103 / 255.0 is about 0.404, while whole-number
    // division would give 0.
    return {103 / 255.0, 0, 138 / 255.0, 1};
}

ui::Color ZPGraphicManip::disabledTitleColor() {
    return {183 / 255.0, 183 / 255.0, 190 / 255.0, 1};
}

ui::BarButtonItemPtr ZPGraphicManip::navBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                               ZPTargetAction action) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    addTouchUpInside(*button, action);
    button->setTitle(title, ui::ControlStateNormal);
    const ui::Font font = ui::Font::boldSystemFontOfSize(kZPTitleButtonFontSize);
    button->titleLabel().setFont(font);
    button->titleLabel().setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    auto& shadowLayer = button->titleLabel().layer();
    shadowLayer.setShadowColor(ui::Color::white());
    shadowLayer.setShadowOffset({0, 2});
    shadowLayer.setShadowOpacity(1);
    button->setContentEdgeInsets({0, 7, 0, 0});
    button->setTitleColor(titleColor(), ui::ControlStateNormal);
    button->setTitleColor(disabledTitleColor(), ui::ControlStateDisabled);
    // Measured with the font the label draws in, so the text fits without being cut. A title 30
    // points wide gives a button of 30 + 20 = 50, of which 7 go to the left inset set above;
    // without a title the button is a 44-point square.
    const double width =
        title ? ui::TextMeasurer::current().widthOfLine(*title, font) + kZPTitleButtonExtraWidth
              : kZPNavBarButtonSide;
    button->setFrame({0, 0, width, kZPNavBarButtonSide});
    return ui::BarButtonItem::withCustomView(button);
}

ui::BarButtonItemPtr ZPGraphicManip::compoundNavButtonItemWithLeftButton(
    const std::shared_ptr<ui::Button>& left, const std::shared_ptr<ui::Button>& right) {
    PELLAM_UI_CHECK_MAIN("ZPGraphicManip::compoundNavButtonItemWithLeftButton");
    // Two squares of 44 side by side make a container of 88 by 44. Subviews draw in the order they
    // are added, so the background goes in first and the separator last.
    const double side = kZPNavBarButtonSide;
    auto container = std::make_shared<ui::View>(ui::Rect(0, 0, 2 * side, side));

    auto background = std::make_shared<ui::ImageView>(
        ui::Image::resizableImage(ui::Image::imageNamed(kZPCompoundButtonBackgroundImageName), {0, 1, 0, 0}));
    background->setFrame(container->bounds());
    background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    container->addSubview(background);

    left->setFrame({0, 0, side, side});
    // Each half may change its width and its outer margin towards the other half, so the two share
    // a change of the container's width and stay side by side.
    left->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleRightMargin);
    container->addSubview(left);
    right->setFrame({side, 0, side, side});
    right->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleLeftMargin);
    container->addSubview(right);

    auto separator =
        std::make_shared<ui::ImageView>(ui::Image::imageNamed(kZPCompoundButtonSeparatorImageName));
    // Starts at 88 / 2 = 44. Only the height follows the container, so after a resize the x
    // position has to be set by hand, which ZPNavButtonResizer does.
    separator->setFrame({container->frame().size.width / 2, 0, separator->frame().size.width, side});
    separator->setTag(kZPCompoundButtonSeparatorTag);
    separator->setAutoresizingMask(ui::FlexibleHeight);
    container->addSubview(separator);
    return ui::BarButtonItem::withCustomView(container);
}

ui::ImagePtr ZPGraphicManip::stretchableImageForCap(const std::string& name) {
    const auto image = ui::Image::imageNamed(name);
    if (!image) return nullptr;
    // Rounding down keeps the caps whole: an image 21 wide gets side caps of 10, which leaves one
    // column in the middle to stretch.
    const double side = std::floor(image->size.width / 2);
    return ui::Image::resizableImage(image, {2, side, 3, side});
}

ui::ImagePtr ZPGraphicManip::stretchableImageForInsets(const ui::EdgeInsets& insets,
                                                       const std::string& name) {
    const auto image = ui::Image::imageNamed(name);
    // A missing image comes back as null, so callers such as ZPNavigationBarDecorator may end up
    // holding a null tile.
    if (!image) return nullptr;
    return ui::Image::resizableImage(image, insets);
}

}  // namespace pellam::app
