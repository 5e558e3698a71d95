// A cell of full-screen reading's attachment collection: it holds one tile
// (an image tile or a file tile), placed at its top left. A cell taken from
// the reuse queue lets its old tile go before it gets the next.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/CollectionView.h"

namespace pellam::messageview {

inline constexpr const char* kZPAttachmentThumbnailsViewCellIdentifier = "ZPAttachmentThumbnailsViewCell";

class ZPAttachmentThumbnailsViewCell : public ui::CollectionViewCell {
  public:
    // The cell as its layout has it; the collection view sizes it.
    static std::shared_ptr<ZPAttachmentThumbnailsViewCell> make();
    explicit ZPAttachmentThumbnailsViewCell(const ui::Rect& frame = {});
    std::string className() const override { return "ZPAttachmentThumbnailsViewCell"; }

    // Puts `tile` in the cell's content view in place of the one it held;
    // null leaves the cell empty.
    void setAttachmentView(ui::ViewPtr tile);
    const ui::ViewPtr& attachmentView() const { return attachmentView_; }

    void prepareForReuse() override;

  private:
    ui::ViewPtr attachmentView_;
};

}  // namespace pellam::messageview
