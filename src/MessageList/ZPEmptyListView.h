// The placeholder the message list lays over its table while a folder has no
// rows: a drawing and a sentence chosen by the folder.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam {

inline constexpr const char* kEmptyStateImageFolder = "generic_img_emptystate_folder";
inline constexpr const char* kEmptyStateImageInbox = "generic_img_emptystate_inbox";
inline constexpr const char* kMessageListEmptyListLabelTextCustomFolder =
    "kMessageListEmptyListLabelTextCustomFolder";
inline constexpr const char* kMessageListEmptyListLabelTextDefault = "kMessageListEmptyListLabelTextDefault";

class ZPEmptyListView : public ui::View {
  public:
    // Follows its superview's size; the drawing and the sentence stay
    // centred, also when the view is shorter than they are.
    explicit ZPEmptyListView(const ui::Rect& frame = {0, 0, 320, 416});

    std::string className() const override { return "ZPEmptyListView"; }

    // The folder's drawing and sentence; with no folder, the Inbox drawing
    // and the general sentence.
    void updateForFolderWithFolderID(const std::optional<std::string>& folderID);

    ui::Label& emptyListLabel() const { return *emptyListLabel_; }
    ui::ImageView& emptyListImageView() const { return *emptyListImageView_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::Label> emptyListLabel_;
    std::shared_ptr<ui::ImageView> emptyListImageView_;
};

}  // namespace pellam
