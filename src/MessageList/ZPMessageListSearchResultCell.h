// The row of a server search hit (and of the Starred folder): the message
// list's row with one more line naming the folder the message lies in, with
// that folder's icon. A hit is stored in the search-results folder; its
// source folder is what the row names.
#pragma once

#include <memory>
#include <string>

#include "MessageList/ZPMessageListCell.h"

namespace pellam {

inline constexpr const char* kIconSearchListInbox = "icn-search-list-inbox";
inline constexpr const char* kIconSearchListSent = "icn-search-list-sent";
inline constexpr const char* kIconSearchListSpam = "icn-search-list-spam";
inline constexpr const char* kIconSearchListTrash = "icn-search-list-trash";
inline constexpr const char* kIconSearchListFolder = "icn-search-list-folder";

class ZPMessageListSearchResultCell : public ZPMessageListCell {
  public:
    static constexpr const char* kReuseIdentifier = "ZPMessageListSearchResultCell";
    static constexpr double kRowHeight = 90;

    explicit ZPMessageListSearchResultCell(const std::string& reuseIdentifier = kReuseIdentifier);

    std::string className() const override { return "ZPMessageListSearchResultCell"; }

    void bindMessage(const std::shared_ptr<ZPMessage>& message, bool checkedState,
                     MessageListCellEditSelectionDelegate* delegate) override;

    // The icon of a folder id: the system folders' own, else the plain
    // folder's.
    static const std::string& folderIconNameForFolderID(const std::string& fid);

    void layoutSubviews() override;

    ui::ImageView& folderImageView() const { return *folderImageView_; }
    ui::Label& folderLabel() const { return *folderLabel_; }

  private:
    // A one-line snippet sits under the subject, not in the middle of the
    // two lines' space.
    void fitSnippet();

    std::shared_ptr<ui::ImageView> folderImageView_;
    std::shared_ptr<ui::Label> folderLabel_;
};

}  // namespace pellam
