#include "MessageView/Attachments/ZPAttachmentThumbnailsViewCell.h"

#include "platform/ui/MainThread.h"

namespace pellam::messageview {

std::shared_ptr<ZPAttachmentThumbnailsViewCell> ZPAttachmentThumbnailsViewCell::make() {
    return std::make_shared<ZPAttachmentThumbnailsViewCell>();
}

ZPAttachmentThumbnailsViewCell::ZPAttachmentThumbnailsViewCell(const ui::Rect& frame)
    : ui::CollectionViewCell(frame) {
    PELLAM_UI_CHECK_MAIN("an attachment cell");
    setBackgroundColor(ui::Color::clear());
    contentView().setBackgroundColor(ui::Color::clear());
}

void ZPAttachmentThumbnailsViewCell::setAttachmentView(ui::ViewPtr tile) {
    PELLAM_UI_CHECK_MAIN("an attachment cell");
    if (attachmentView_ == tile) return;
    if (attachmentView_) attachmentView_->removeFromSuperview();
    attachmentView_ = std::move(tile);
    if (!attachmentView_) return;
    ui::Rect frame = attachmentView_->frame();
    frame.origin = {0, 0};
    attachmentView_->setFrame(frame);
    contentView().addSubview(attachmentView_);
}

void ZPAttachmentThumbnailsViewCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    setAttachmentView(nullptr);
}

}  // namespace pellam::messageview
