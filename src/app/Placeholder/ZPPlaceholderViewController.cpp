/*
 * Shows one centred grey text on white, kept from construction until the view loads and the label
 * is made.
 */
#include "app/Placeholder/ZPPlaceholderViewController.h"

namespace pellam::app {

ZPPlaceholderViewController::ZPPlaceholderViewController(std::string title, std::string text)
    : text_(std::move(text)) {
    setTitle(std::move(title));
}

void ZPPlaceholderViewController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::white());
    label_ = std::make_shared<ui::Label>();
    label_->setText(text_);
    label_->setFont(ui::Font::systemFontOfSize(15));
    label_->setTextColor(ui::Color::gray(0.4));
    label_->setTextAlignment(ui::TextAlignment::Center);
    // Zero sets no limit, so a long text wraps.
    label_->setNumberOfLines(0);
    view()->addSubview(label_);
}

// Laid out once the view has its size, and again when it turns.
void ZPPlaceholderViewController::viewWillLayoutSubviews() {
    const ui::Rect bounds = view()->bounds();
    // In a view of 320 by 480 the label sits at 16, 160 and measures 288 by 60.
    label_->setFrame(ui::Rect{16, bounds.height() / 3, bounds.width() - 32, 60});
}

}  // namespace pellam::app
