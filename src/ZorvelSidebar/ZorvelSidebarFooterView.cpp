#include "ZorvelSidebar/ZorvelSidebarFooterView.h"

#include <algorithm>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::sidebar {

ZorvelSidebarFooterView::ZorvelSidebarFooterView()
    : ui::View(ui::Rect{0, 0, kWidth, kLogoTop + kTextGap + kMinimumTextHeight + kBottomMargin}) {}

ZorvelSidebarFooterView::~ZorvelSidebarFooterView() = default;

std::shared_ptr<ZorvelSidebarFooterView> ZorvelSidebarFooterView::make() {
    std::shared_ptr<ZorvelSidebarFooterView> view(new ZorvelSidebarFooterView());
    view->buildViews();
    view->lastSectionFooterImage_->setSkinName(kSidebarSectionFooter);
    return view;
}

void ZorvelSidebarFooterView::buildViews() {
    setBackgroundColor(ui::Color::clear());
    setAutoresizingMask(ui::FlexibleWidth);
    lastSectionFooterImage_ = std::make_shared<ZSImageSkin>();
    lastSectionFooterImage_->setFrame({0, 0, kWidth, 10});
    lastSectionFooterImage_->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(lastSectionFooterImage_);
    logoImage_ = std::make_shared<ui::ImageView>();
    logoImage_->setFrame({kLogoCentreX, kLogoTop, 0, 0});
    addSubview(logoImage_);
    copyrightLabel_ =
        std::make_shared<ui::Label>(ui::Rect{kLabelX, kLogoTop + kTextGap, kLabelWidth, kMinimumTextHeight});
    copyrightLabel_->setFont(ui::Font{"Helvetica", 10});
    copyrightLabel_->setTextColor(ui::Color{0.6, 0.6078, 0.6157, 1});
    copyrightLabel_->setBackgroundColor(ui::Color::clear());
    copyrightLabel_->setTextAlignment(ui::TextAlignment::Center);
    copyrightLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    // Zero lifts the line limit, which the wrapped text and the breaks added in setCopyright need.
    copyrightLabel_->setNumberOfLines(0);
    addSubview(copyrightLabel_);
    // No title and no image: only its touch area counts.
    actionSheetButton_ = std::make_shared<ui::Button>(copyrightLabel_->frame());
    actionSheetButton_->setBackgroundColor(ui::Color::clear());
    // The handler holds a bare pointer, since a shared one would make the view and its own button
    // keep each other alive.
    actionSheetButton_->addTarget(this, "actionSheetButtonPressed:", ui::ControlEventTouchUpInside,
                                  [this](ui::Control&) { actionSheetButtonPressed(); });
    addSubview(actionSheetButton_);
}

// Works from top to bottom, as each step needs the one before: the logo's height sets the label's
// top, and both heights set the view's. The logo is asked for on each call, so a changed one is
// picked up the next time the text is set.
void ZorvelSidebarFooterView::setCopyright(const std::string& text) {
    PELLAM_UI_CHECK_MAIN("footer text");
    const ui::ImagePtr logo = ZorvelSidebar::sharedManager().sidebarNavigationController().appLogo();
    // Without a logo the size is zero, and the label moves up to take its place.
    const ui::Size logoSize = logo ? logo->size : ui::Size{};
    ui::Rect logoFrame = logoImage_->frame();
    logoFrame.size = logoSize;
    logoImage_->setFrame(logoFrame);
    // Set after the size, because the centre is half the logo's height below kLogoTop: a logo 40
    // high is centred 20 below it, so its top edge lands on kLogoTop.
    logoImage_->setCenter({kLogoCentreX, logoSize.height / 2 + kLogoTop});

    // Measured before the line breaks go in: the label is as tall as the
    // text the drawer gave.
    ui::Rect label = copyrightLabel_->frame();
    const ui::Size measured = ui::TextMeasurer::current().sizeOfText(
        text, copyrightLabel_->font(), ui::Size{label.size.width, frame().size.height},
        copyrightLabel_->lineBreakMode());
    label.size.height = std::max(kMinimumTextHeight, measured.height);
    label.origin.y = logoSize.height + kLogoTop + kTextGap;
    copyrightLabel_->setFrame(label);
    // The button has to follow the label, or taps would land on the text's old place.
    actionSheetButton_->setFrame(label);

    // Each parenthesised part on a line of its own.
    std::string shown;
    shown.reserve(text.size() + 4);
    for (const char c : text) {
        // "A (B) (C)" becomes three lines, each bracket opening a new one; a text that begins with
        // a bracket starts with an empty line.
        if (c == '(') shown += '\n';
        shown += c;
    }
    copyright_ = std::move(shown);
    copyrightLabel_->setText(copyright_);

    ui::Rect own = frame();
    // The same terms that place the label, plus its height and the bottom margin: a logo of 40 and
    // a text of 30 make the view 70 plus the three constants.
    own.size.height = logoSize.height + label.size.height + kLogoTop + kTextGap + kBottomMargin;
    setFrame(own);
}

void ZorvelSidebarFooterView::actionSheetButtonPressed() {
    PELLAM_UI_CHECK_MAIN("footer tap");
    if (delegate_) {
        // Only the size is taken from the frame; the origin passed on is fixed, wherever the
        // footer lies.
        const ui::Rect own = frame();
        delegate_->showTermsActionSheetFromFrame({0, 30, own.size.width, own.size.height});
    }
}

}  // namespace pellam::sidebar
