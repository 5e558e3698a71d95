// The attachment tile the message screen shows when the application gives
// it no tiles of its own: a square with a paper clip, the file's name and
// its size. It shows no picture and opens nothing. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam {
class ZPAttachment;
}

namespace pellam::messageview {

class ZPAttachmentPlaceholderView : public ui::View {
  public:
    // `frame` is the tile's square; the attachment's name and size are read
    // once, here.
    ZPAttachmentPlaceholderView(const ui::Rect& frame, const ZPAttachment& attachment);
    std::string className() const override { return "ZPAttachmentPlaceholderView"; }

    ui::Label& nameLabel() const { return *nameLabel_; }
    ui::Label& sizeLabel() const { return *sizeLabel_; }

  private:
    std::shared_ptr<ui::ImageView> iconView_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> sizeLabel_;
};

}  // namespace pellam::messageview
