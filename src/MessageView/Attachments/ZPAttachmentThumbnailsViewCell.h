// A cell of full-screen reading's attachment collection: it holds one tile
// (an image tile or a file tile), placed at its top left. A cell taken from
// the reuse queue lets its old tile go before it gets the next, unless that
// tile has moved to another cell meanwhile.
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

    // Puts `tile` in the cell's content view in place of the one it held
    // (taken from another cell if it sits there); null leaves the cell
    // empty. A tile that has since moved to another cell stays there.
    void setAttachmentView(ui::ViewPtr tile);
    // The tile inside the cell; null once its tile went to another cell.
    ui::ViewPtr attachmentView() const;

    void prepareForReuse() override;

  private:
    bool holdsTile() const;

    ui::ViewPtr attachmentView_;
};

}  // namespace pellam::messageview
