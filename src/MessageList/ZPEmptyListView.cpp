#include "MessageList/ZPEmptyListView.h"

#include <algorithm>
#include <map>

#include "DataModel/ZPFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

constexpr ui::Size kImageSize{120, 120};
constexpr double kGap = 12;
constexpr double kSideMargin = 20;
constexpr double kLabelHeight = 44;

// The folders with a drawing of their own, and those of them with a
// sentence of their own; made at the first update and kept, texts included,
// for the life of the process.
const std::map<std::string, std::string>& imageTable() {
    static const std::map<std::string, std::string> table{
        {kInboxFolderID, "generic_img_emptystate_inbox"},
        {kDraftFolderID, "generic_img_emptystate_drafts"},
        {kOutboxFolderID, "generic_img_emptystate_outbox"},
        {kSentFolderID, "generic_img_emptystate_sent"},
        {kSpamFolderID, "generic_img_emptystate_spam"},
        {kTrashFolderID, "generic_img_emptystate_trash"},
        {kStarredFolderID, "generic_img_emptystate_star"},
        {kContactsFolderID, "generic_img_emptystate_contacts"},
    };
    return table;
}

const std::map<std::string, std::string>& textTable() {
    static const std::map<std::string, std::string> table = [] {
        Bundle& bundle = Bundle::main();
        return std::map<std::string, std::string>{
            {kInboxFolderID, bundle.localizedString("kMessageListEmptyListLabelTextInbox")},
            {kDraftFolderID, bundle.localizedString("kMessageListEmptyListLabelTextDrafts")},
            {kOutboxFolderID, bundle.localizedString("kMessageListEmptyListLabelTextOutbox")},
            {kSentFolderID, bundle.localizedString("kMessageListEmptyListLabelTextSent")},
            {kSpamFolderID, bundle.localizedString("kMessageListEmptyListLabelTextSpam")},
            {kTrashFolderID, bundle.localizedString("kMessageListEmptyListLabelTextTrash")},
            {kStarredFolderID, bundle.localizedString("kMessageListEmptyListLabelTextStarred")},
        };
    }();
    return table;
}

}  // namespace

ZPEmptyListView::ZPEmptyListView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    emptyListImageView_ = std::make_shared<ui::ImageView>(ui::Rect{{0, 0}, kImageSize});
    emptyListImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(emptyListImageView_);
    emptyListLabel_ = std::make_shared<ui::Label>();
    emptyListLabel_->setFont(ui::Font{"Helvetica Neue", 17});
    emptyListLabel_->setTextColor(ui::Color::rgba8(120, 116, 130));
    emptyListLabel_->setBackgroundColor(ui::Color::clear());
    emptyListLabel_->setTextAlignment(ui::TextAlignment::Center);
    emptyListLabel_->setNumberOfLines(2);
    emptyListLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    addSubview(emptyListLabel_);
    layoutSubviews();
}

void ZPEmptyListView::updateForFolderWithFolderID(const std::optional<std::string>& folderID) {
    PELLAM_UI_CHECK_MAIN("empty list view");
    std::string image = kEmptyStateImageInbox;
    std::string text;
    if (folderID) {
        const auto& images = imageTable();
        const auto& texts = textTable();
        const auto imageIt = images.find(*folderID);
        image = imageIt != images.end() ? imageIt->second : kEmptyStateImageFolder;
        const auto textIt = texts.find(*folderID);
        text = textIt != texts.end()
                   ? textIt->second
                   : Bundle::main().localizedString(kMessageListEmptyListLabelTextCustomFolder);
    } else {
        text = Bundle::main().localizedString(kMessageListEmptyListLabelTextDefault);
    }
    emptyListImageView_->setImage(ui::Image::imageNamed(image));
    emptyListLabel_->setText(std::move(text));
}

void ZPEmptyListView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Rect b = bounds();
    // The group sits a little above the middle, where the eye rests on an
    // empty list. A view shorter than the group (the list centres a small
    // one on its table) gets the group centred on its own middle, so that
    // the group stays centred on the list rather than hanging below it.
    const double groupHeight = kImageSize.height + kGap + kLabelHeight;
    const double spare = b.size.height - groupHeight;
    const double top = spare >= 0 ? spare * 0.4 : spare / 2;
    emptyListImageView_->setFrame(
        {(b.size.width - kImageSize.width) / 2, top, kImageSize.width, kImageSize.height});
    emptyListLabel_->setFrame({kSideMargin, top + kImageSize.height + kGap,
                               std::max(0.0, b.size.width - 2 * kSideMargin), kLabelHeight});
}

}  // namespace pellam
