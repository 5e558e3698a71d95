#include "app/Common/ZPActivityIndicatorOverlay.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

namespace {
constexpr double kLabelHeight = 24;
constexpr double kMargin = 8;
}  // namespace

std::shared_ptr<ZPActivityIndicatorOverlay> ZPActivityIndicatorOverlay::create() {
    return std::make_shared<ZPActivityIndicatorOverlay>();
}

// The box as its interface file would lay it out: the spinner above the
// middle, the label across the lower part, white on a dark rounded box.
ZPActivityIndicatorOverlay::ZPActivityIndicatorOverlay()
    : ui::View(ui::Rect({0, 0}, kOverlaySize)),
      updatingLabel_(std::make_shared<ui::Label>()),
      activityIndicator_(
          std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge)) {
    setBackgroundColor(ui::Color::black());
    layer().setCornerRadius(kCornerRadius);
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                        ui::FlexibleBottomMargin);

    const ui::Size spinner = ui::ActivityIndicatorView::sizeForStyle(ui::ActivityIndicatorStyle::WhiteLarge);
    activityIndicator_->setCenter({kOverlaySize.width / 2, kMargin + spinner.height / 2 + 8});
    activityIndicator_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    activityIndicator_->startAnimating();
    addSubview(activityIndicator_);

    updatingLabel_->setFrame({kMargin, kOverlaySize.height - kMargin - kLabelHeight,
                              kOverlaySize.width - 2 * kMargin, kLabelHeight});
    updatingLabel_->setTextAlignment(ui::TextAlignment::Center);
    updatingLabel_->setTextColor(ui::Color::white());
    updatingLabel_->setBackgroundColor(ui::Color::clear());
    updatingLabel_->setFont(ui::Font::boldSystemFontOfSize(14));
    updatingLabel_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    addSubview(updatingLabel_);
}

void ZPActivityIndicatorOverlay::centreAndAdd(ui::View& parent) {
    // A fade still running from an earlier no-network text must not take
    // this showing away when it ends.
    ++showing_;
    const ui::Size own = frame().size;
    const ui::Size outer = parent.frame().size;
    setFrame({(outer.width - own.width) / 2, (outer.height - own.height) / 2, own.width, own.height});
    parent.addSubview(shared_from_this());
}

void ZPActivityIndicatorOverlay::showOverlayWithText(const std::string& text, ui::View& parent) {
    PELLAM_UI_CHECK_MAIN("ZPActivityIndicatorOverlay::showOverlayWithText");
    setAlpha(kOverlayAlpha);
    updatingLabel_->setText(text);
    // The no-network text hides the spinner; a busy text shown later on the
    // same overlay has it back.
    activityIndicator_->setHidden(false);
    centreAndAdd(parent);
}

void ZPActivityIndicatorOverlay::showOverlayWithStyle(ui::ActivityIndicatorStyle style, ui::View& parent) {
    PELLAM_UI_CHECK_MAIN("ZPActivityIndicatorOverlay::showOverlayWithStyle");
    activityIndicator_->setStyle(style);
    activityIndicator_->setColor(ui::Color::black());
    // Fully shown, as a new overlay is, also after a no-network text faded
    // this one out and hid its spinner.
    activityIndicator_->setHidden(false);
    setAlpha(1);
    setBackgroundColor(ui::Color::clear());
    updatingLabel_->setText("");
    centreAndAdd(parent);
}

void ZPActivityIndicatorOverlay::showActivityIndicatorOverylayWithNoNetworkTextInParentView(
    ui::View& parent) {
    showFadingOverlayWithText(Bundle::main().localizedString(kNoNetworkOverlayMessageKey), parent);
}

void ZPActivityIndicatorOverlay::showFadingOverlayWithText(const std::string& text, ui::View& parent) {
    // The parent is held until the block runs: a screen may go away first.
    auto self = std::static_pointer_cast<ZPActivityIndicatorOverlay>(shared_from_this());
    auto heldParent = parent.shared_from_this();
    dispatch::Queue::main()->async([self, heldParent, text] {
        self->showOverlayWithText(text, *heldParent);
        self->activityIndicator_->setHidden(true);
        const unsigned showing = self->showing_;
        ui::View::animateWithDuration(
            kNoNetworkFadeDuration, kNoNetworkFadeDelay, 0, [self] { self->setAlpha(0); },
            [self, showing](bool) {
                if (self->showing_ == showing) self->removeFromSuperview();
            });
    });
}

void ZPActivityIndicatorOverlay::hideActivityIndicatorOverlay() {
    PELLAM_UI_CHECK_MAIN("ZPActivityIndicatorOverlay::hideActivityIndicatorOverlay");
    removeFromSuperview();
}

}  // namespace pellam::app
