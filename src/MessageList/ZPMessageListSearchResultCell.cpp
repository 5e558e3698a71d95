#include "MessageList/ZPMessageListSearchResultCell.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"

namespace pellam {

namespace {

// Below the snippet, which gets two lines here: the folder's icon and name
// on a small line at the foot of the 90 pt row.
constexpr double kLeft = 40;
constexpr double kSnippetTop = 45;
constexpr double kSnippetHeight = 30;
constexpr ui::Rect kFolderImageFrame{kLeft, 75.5, 12, 12};
constexpr ui::Rect kFolderLabelFrame{kLeft + 16, 75, 320 - 8 - kLeft - 16, 13};
constexpr double kFolderFontSize = 11.0;

}  // namespace

ZPMessageListSearchResultCell::ZPMessageListSearchResultCell(const std::string& reuseIdentifier)
    : ZPMessageListCell(reuseIdentifier, kRowHeight) {
    ui::Rect snippetFrame = snippet().frame();
    snippetFrame.origin.y = kSnippetTop;
    snippetFrame.size.height = kSnippetHeight;
    snippet().setFrame(snippetFrame);
    snippet().setNumberOfLines(2);
    snippet().setLineBreakMode(ui::LineBreakMode::TruncatingTail);

    folderImageView_ = std::make_shared<ui::ImageView>(kFolderImageFrame);
    folderImageView_->setContentMode(ui::ContentMode::Center);
    contentView().addSubview(folderImageView_);

    folderLabel_ = std::make_shared<ui::Label>(kFolderLabelFrame);
    folderLabel_->setFont(ui::Font{kFontHelveticaNeue, kFolderFontSize});
    // The rows' snippet grey: 4.5:1 even on a checked row's lilac.
    folderLabel_->setTextColor(ui::Color::rgba8(95, 95, 104));
    folderLabel_->setHighlightedTextColor(ui::Color::white());
    folderLabel_->setBackgroundColor(ui::Color::clear());
    folderLabel_->setAutoresizingMask(ui::FlexibleWidth);
    contentView().addSubview(folderLabel_);
}

const std::string& ZPMessageListSearchResultCell::folderIconNameForFolderID(const std::string& fid) {
    static const std::map<std::string, std::string> icons{
        {kInboxFolderID, kIconSearchListInbox},
        {kSentFolderID, kIconSearchListSent},
        {kSpamFolderID, kIconSearchListSpam},
        {kTrashFolderID, kIconSearchListTrash},
    };
    static const std::string folder = kIconSearchListFolder;
    const auto it = icons.find(fid);
    return it == icons.end() ? folder : it->second;
}

void ZPMessageListSearchResultCell::bindMessage(const std::shared_ptr<ZPMessage>& message, bool checkedState,
                                                MessageListCellEditSelectionDelegate* delegate) {
    ZPMessageListCell::bindMessage(message, checkedState, delegate);
    std::shared_ptr<ZPFolder> folder = message ? message->folder() : nullptr;
    // A hit lies in the search-results folder; the row names where it came
    // from.
    if (folder && folder->isSearchFolder()) {
        const std::shared_ptr<ZPAccount> account = folder->account();
        const std::optional<std::string> srcFid = message->srcFid();
        folder = account && srcFid ? account->zp_folderWithID(*srcFid) : nullptr;
    }
    // A reused row must not keep the last hit's folder name.
    folderLabel_->setText(folder ? folder->displayNameOnSidebar() : std::string());
    const std::string& icon = folderIconNameForFolderID(folder ? folder->fid().value_or("") : std::string());
    folderImageView_->setImage(ui::Image::imageNamed(icon));
    // White on the selected row's purple, as the row's texts turn.
    folderImageView_->setHighlightedImage(ui::Image::imageNamed(icon + "-highlighted"));
    fitSnippet();
}

void ZPMessageListSearchResultCell::layoutSubviews() {
    ZPMessageListCell::layoutSubviews();
    fitSnippet();
}

void ZPMessageListSearchResultCell::fitSnippet() {
    ui::Rect frame = snippet().frame();
    const double fitted = snippet().text().empty() ? 0 : snippet().sizeThatFits({frame.size.width, 0}).height;
    frame.size.height = std::min(kSnippetHeight, std::ceil(fitted));
    snippet().setFrame(frame);
}

}  // namespace pellam
