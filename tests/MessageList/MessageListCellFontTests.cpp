// The list row measured in the face we ship: the clip after the sender's
// text and the sender's width for names of many lengths, in the read and the
// unread font, and the search row's two snippet lines. Also, since the
// bundle's images need the same gui set-up: every image the rows, the empty
// list and the pull strip name is one of our drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "MessageList/ZPMessageListSearchResultCell.h"
#include "MessageListCellTestSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"

namespace pellam::test {
namespace {

constexpr double kCheckbox = 40;
constexpr double kTimeX = 232;
constexpr double kClipWidth = 12;

class MessageListCellFontTest : public MessageRowTest {
  protected:
    MessageListCellFontTest() {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
        ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    }
    ~MessageListCellFontTest() override {
        ui::TextMeasurer::setCurrent(nullptr);
        ui::ImageSource::setCurrent(nullptr);
    }
};

struct SenderCase {
    const char* sender;
    // The name's advance in the shipped face's units (2,048 to the em), in
    // the regular and the bold face.
    int regularUnits;
    int boldUnits;
};

// The platform measures to whole points, rounding up.
double textWidth(int units) {
    return std::ceil(units * 17.0 / 2048);
}

TEST_F(MessageListCellFontTest, TheClipFollowsTheSenderInTheSendersOwnFont) {
    const SenderCase cases[] = {
        {"Bo", 2505, 2730},
        {"Ann", 3644, 3981},
        {"Mia Chen", 8765, 9103},
        {"Dominic Hansen", 15025, 16046},
        // Fits before the time in the regular face, not in the bold one.
        {"Dominic Hansen Moss", 20487, 21850},
        {"Dominic Hansen-Osborne", 23562, 25149},
    };
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    for (const SenderCase& c : cases) {
        for (bool read : {true, false}) {
            SCOPED_TRACE(std::string(c.sender) + (read ? ", read" : ", unread"));
            MessageSpec spec;
            spec.senderName = std::string(c.sender);
            spec.read = read;
            spec.attachments = 1;
            cell.bindMessage(message(spec), false, nullptr);
            const double follows = kCheckbox + textWidth(read ? c.regularUnits : c.boldUnits) + 2;
            EXPECT_EQ(cell.attachmentImageView().frame().origin.x, std::min(follows, kTimeX - kClipWidth));
            EXPECT_EQ(cell.sender().frame().size.width, kTimeX - kCheckbox - kClipWidth);
            // A layout pass (the table placing the row) keeps it there.
            cell.setNeedsLayout();
            cell.layoutIfNeeded();
            EXPECT_EQ(cell.attachmentImageView().frame().origin.x, std::min(follows, kTimeX - kClipWidth));
        }
    }
}

TEST_F(MessageListCellFontTest, TheSearchRowShowsTwoSnippetLinesWithinItsFrame) {
    auto cellPtr = std::make_shared<ZPMessageListSearchResultCell>();
    ZPMessageListSearchResultCell& cell = *cellPtr;
    MessageSpec spec;
    spec.folder = kSearchFolderID;
    spec.srcFid = std::string(kInboxFolderID);
    spec.snippet = std::string(
        "The quarterly figures are in and they look better than expected, so let us talk about the plans "
        "for the next quarter when we meet on Friday.");
    cell.bindMessage(message(spec), false, nullptr);
    const ui::Label& snippet = cell.snippet();
    EXPECT_EQ(snippet.displayedLines().size(), 2u);
    const ui::Size text = ui::TextMeasurer::current().sizeOfText(
        snippet.text(), snippet.font(), {snippet.frame().size.width, 0}, snippet.lineBreakMode(), 2);
    EXPECT_LE(text.height, snippet.frame().size.height);
    // The folder line fits below it in the row.
    const ui::Rect folder = cell.folderLabel().frame();
    EXPECT_LE(folder.origin.y + folder.size.height, ZPMessageListSearchResultCell::kRowHeight);
    EXPECT_LE(ui::TextMeasurer::current().sizeOfText("Inbox", cell.folderLabel().font()).height,
              folder.size.height + 0.5);
}

TEST_F(MessageListCellFontTest, EveryImageTheListsViewsNameIsDrawn) {
    const char* names[] = {
        "icn-unread",
        "icn-unread-highlighted",
        "icn-replied",
        "icn-replied-highlighted",
        "icn-forward",
        "icn-forward-highlighted",
        "icn-checkbox",
        "icn-checkbox-checked",
        kIconStarMark,
        kIconAttachmentClip,
        kIconAttachmentClipHighlighted,
        "icn-search-list-inbox",
        "icn-search-list-sent",
        "icn-search-list-spam",
        "icn-search-list-trash",
        "icn-search-list-folder",
        "icn-search-list-inbox-highlighted",
        "icn-search-list-sent-highlighted",
        "icn-search-list-spam-highlighted",
        "icn-search-list-trash-highlighted",
        "icn-search-list-folder-highlighted",
        "icn-compose-navbar",
        "generic_img_emptystate_inbox",
        "generic_img_emptystate_drafts",
        "generic_img_emptystate_outbox",
        "generic_img_emptystate_sent",
        "generic_img_emptystate_spam",
        "generic_img_emptystate_trash",
        "generic_img_emptystate_star",
        "generic_img_emptystate_contacts",
        "generic_img_emptystate_folder",
        "icn-refresh-pulldown",
        "icn-refresh-release",
        "icn-refresh-fail",
        "main-bg",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const ui::ImagePtr image = ui::Image::imageNamed(name);
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->bitmap, nullptr);
        EXPECT_GT(image->size.width, 0);
        EXPECT_GT(image->size.height, 0);
    }
}

}  // namespace
}  // namespace pellam::test
