/*
 * Builds one row of the card table and keeps it in step with its card. The constructor makes the
 * subviews, and layoutSubviews places them from the content view's bounds, so a new width needs no
 * other code. Binding writes the card's texts into the labels and keeps the card, which a tap on
 * the check box later hands to the delegate. The row itself changes nothing on the card.
 */
#include "CardSelectionsView/ZPCardSelectionCell.h"

#include <string>

#include "CardSelectionsView/ZPCardLook.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace pellam {

namespace {

using cardlook::makeLabel;

constexpr double kCheckBoxWidth = 52;
constexpr double kCountWidth = 64;
constexpr double kRightMargin = 16;

}  // namespace

ZPCardSelectionCell::ZPCardSelectionCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    setFrame({0, 0, 320, kRowHeight});
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    ui::View& content = contentView();
    content.setBackgroundColor(ui::Color::white());

    checkBoxButton_ = std::make_shared<ui::Button>(ui::Rect{0, 0, kCheckBoxWidth, kRowHeight});
    // Checked: the card is there because its messages are; a tap clears it.
    checkBoxButton_->setImage(ui::Image::imageNamed("icn-checkbox-checked"), ui::ControlStateNormal);
    checkBoxButton_->addTarget(this, "clearSelectedMessages:", ui::ControlEventTouchUpInside,
                               [this](ui::Control&) { clearSelectedMessages(); });
    content.addSubview(checkBoxButton_);

    senderName_ = makeLabel(ui::Font::boldSystemFontOfSize(17), cardlook::textColor());
    content.addSubview(senderName_);
    emailLabel_ = makeLabel(ui::Font::systemFontOfSize(13), cardlook::secondaryTextColor());
    content.addSubview(emailLabel_);
    countLabel_ = makeLabel(ui::Font::boldSystemFontOfSize(24), cardlook::countColor());
    countLabel_->setTextAlignment(ui::TextAlignment::Right);
    content.addSubview(countLabel_);

    bottomSeperator_ = std::make_shared<ui::View>(ui::Rect{});
    bottomSeperator_->setBackgroundColor(ui::Color::rgba8(222, 219, 228));
    content.addSubview(bottomSeperator_);
}

void ZPCardSelectionCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView().bounds();
    const double w = bounds.size.width;
    const double h = bounds.size.height;
    checkBoxButton_->setFrame({0, 0, kCheckBoxWidth, h});
    // A row 320 wide leaves the texts 320 - 52 - 64 - 16 = 188. Below 132 they get 0 instead of a
    // negative width.
    const double textWidth = std::max(0.0, w - kCheckBoxWidth - kCountWidth - kRightMargin);
    senderName_->setFrame({kCheckBoxWidth, h / 2 - 22, textWidth, 22});
    emailLabel_->setFrame({kCheckBoxWidth, h / 2 + 1, textWidth, 18});
    countLabel_->setFrame({w - kRightMargin - kCountWidth, 0, kCountWidth, h});
    bottomSeperator_->setFrame({0, h - 1, w, 1});
}

void ZPCardSelectionCell::bindWithCardSelectionItem(const ZPCardSelectionItemPtr& item) {
    // Kept for the check box and for rebinding. A null card empties the three labels, so a reused
    // row shows nothing of its former card.
    item_ = item;
    emailLabel_->setText(item ? item->email() : "");
    senderName_->setText(item ? item->name() : "");
    countLabel_->setText(item ? std::to_string(item->count()) : "");
}

void ZPCardSelectionCell::rebindCardSelectionItem() {
    // The labels hold text made at bind time, so a changed count shows only after this.
    bindWithCardSelectionItem(item_);
}

void ZPCardSelectionCell::clearSelectedMessages() {
    // Without a delegate or a bound card the tap does nothing.
    if (delegate_ && item_) delegate_->didRemoveCardSelectionItem(item_);
}

}  // namespace pellam
