/*
 * Builds a square attachment tile in one go, in the constructor: a picture above, the file's name
 * below it and the size last. Each frame comes from the tile's width alone, so one set of sums
 * serves every tile size. The helpers above the constructor give the colours and turn the byte
 * count into text.
 */
#include "MessageView/ZPAttachmentPlaceholderView.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "DataModel/ZPAttachment.h"
#include "app/Common/TextAdditions.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

ui::Color tileBorderColor() {
    return ui::Color::rgba8(214, 210, 222);
}

ui::Color tileBackgroundColor() {
    return ui::Color::rgba8(248, 247, 250);
}

// 4.5:1 and more on the tile's background.
ui::Color nameColor() {
    return ui::Color::rgba8(33, 33, 38);
}
ui::Color sizeColor() {
    return ui::Color::rgba8(95, 95, 104);
}

std::string sizeText(const ZPAttachment& attachment) {
    // A missing or negative size counts as 0 and one past 4,294,967,295 is cut to that, so the
    // cast to 32 bits below cannot wrap round to a small number.
    const std::int64_t bytes =
        std::clamp<std::int64_t>(attachment.size().value_or(0), 0, std::numeric_limits<std::uint32_t>::max());
    return app::zorvel_stringWithFileSizeRoundedToOneDecimalPlace(static_cast<std::uint32_t>(bytes));
}

}  // namespace

ZPAttachmentPlaceholderView::ZPAttachmentPlaceholderView(const ui::Rect& frame,
                                                         const ZPAttachment& attachment)
    : ui::View(frame) {
    PELLAM_UI_CHECK_MAIN("an attachment tile");
    setBackgroundColor(tileBackgroundColor());
    layer().setCornerRadius(4);
    layer().setBorderWidth(1);
    layer().setBorderColor(tileBorderColor());
    setClipsToBounds(true);

    // The same arrangement at a phone's 80 points and a tablet's 144: the
    // clip in the upper half, the name (one line, cut in the middle so that
    // its extension shows) and the size below it.
    const double side = frame.size.width;
    // A side of 80 gives an inset of 5, a font of 10 and lines of 12.5; a side of 144 gives 9, 13
    // and 16.25.
    const double inset = side / 16;
    const double fontSize = side >= 120 ? 13 : 10;
    const double lineHeight = fontSize * 1.25;

    iconView_ =
        std::make_shared<ui::ImageView>(ui::Image::imageNamed("icn-messageview-attchments-indicator-Pad"));
    const double icon = side / 5;
    // For a side of 80 the icon is 16 high and 12.8 wide, at x 33.6 and y 13. It ends at 29, clear
    // of the name, which starts at 40.
    iconView_->setFrame({(side - icon * 0.8) / 2, side / 5 - icon / 2 + inset, icon * 0.8, icon});
    iconView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(iconView_);

    const double textTop = side * 0.5;
    nameLabel_ = std::make_shared<ui::Label>(ui::Rect{inset, textTop, side - 2 * inset, lineHeight});
    nameLabel_->setText(attachment.name().value_or(""));
    nameLabel_->setFont(ui::Font{"HelveticaNeue", fontSize});
    nameLabel_->setTextColor(nameColor());
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    nameLabel_->setLineBreakMode(ui::LineBreakMode::TruncatingMiddle);
    nameLabel_->setBackgroundColor(ui::Color::clear());
    addSubview(nameLabel_);

    // Starts 4 points under the name: for a side of 80 it runs from 56.5 to 69, inside the tile.
    sizeLabel_ =
        std::make_shared<ui::Label>(ui::Rect{inset, textTop + lineHeight + 4, side - 2 * inset, lineHeight});
    sizeLabel_->setText(sizeText(attachment));
    sizeLabel_->setFont(ui::Font{"HelveticaNeue", fontSize});
    sizeLabel_->setTextColor(sizeColor());
    sizeLabel_->setTextAlignment(ui::TextAlignment::Center);
    sizeLabel_->setBackgroundColor(ui::Color::clear());
    addSubview(sizeLabel_);
}

}  // namespace pellam::messageview
