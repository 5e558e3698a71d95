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
    if (attachmentView_ == tile && (!tile || holdsTile())) return;
    // A reload deals the tiles to the cells afresh, so the tile this cell
    // held may sit in another cell by now: it is only ours to take out
    // while it is still inside us.
    if (holdsTile()) attachmentView_->removeFromSuperview();
    attachmentView_ = std::move(tile);
    if (!attachmentView_) return;
    ui::Rect frame = attachmentView_->frame();
    frame.origin = {0, 0};
    attachmentView_->setFrame(frame);
    contentView().addSubview(attachmentView_);
}

ui::ViewPtr ZPAttachmentThumbnailsViewCell::attachmentView() const {
    return holdsTile() ? attachmentView_ : nullptr;
}

bool ZPAttachmentThumbnailsViewCell::holdsTile() const {
    return attachmentView_ && attachmentView_->superview() == &contentView();
}

void ZPAttachmentThumbnailsViewCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    setAttachmentView(nullptr);
}

}  // namespace pellam::messageview
