// The placeholder over an empty folder: the drawing and sentence each folder
// gets, and where they sit as the list's size changes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "MessageList/ZPEmptyListView.h"
#include "platform/ui/TestDriver.h"

namespace pellam {
namespace {

class ZPEmptyListViewTest : public ::testing::Test {
  protected:
    ui::TestDriver driver_;
};

TEST_F(ZPEmptyListViewTest, EachFolderGetsItsDrawingAndSentence) {
    struct Case {
        std::optional<std::string> folderID;
        const char* image;
        const char* text;
    };
    const Case cases[] = {
        {"Inbox", "generic_img_emptystate_inbox", "Your Inbox is empty"},
        {"Draft", "generic_img_emptystate_drafts", "No drafts"},
        {"zp__Outbox", "generic_img_emptystate_outbox", "Nothing waiting to be sent"},
        {"Sent", "generic_img_emptystate_sent", "No sent messages"},
        {"%40B%40Bulk", "generic_img_emptystate_spam", "No spam"},
        {"Trash", "generic_img_emptystate_trash", "Trash is empty"},
        {"zp__Starred", "generic_img_emptystate_star", "No starred messages"},
        // Its own drawing, but no sentence of its own.
        {"zp__Contacts", "generic_img_emptystate_contacts", "This folder is empty"},
        {"Receipts", "generic_img_emptystate_folder", "This folder is empty"},
        // Ids are exact: a lower-case inbox is a user folder.
        {"inbox", "generic_img_emptystate_folder", "This folder is empty"},
        // No folder: the Inbox drawing with the general sentence, not the
        // Inbox one.
        {std::nullopt, "generic_img_emptystate_inbox", "No messages"},
    };
    // One view through all, as the list keeps one.
    auto viewPtr = std::make_shared<ZPEmptyListView>();
    ZPEmptyListView& view = *viewPtr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderID.value_or("<none>"));
        view.updateForFolderWithFolderID(c.folderID);
        ASSERT_NE(view.emptyListImageView().image(), nullptr);
        EXPECT_EQ(view.emptyListImageView().image()->name, c.image);
        EXPECT_EQ(view.emptyListLabel().text(), c.text);
    }
}

TEST_F(ZPEmptyListViewTest, TheDrawingAndSentenceStayCentredAsTheListResizes) {
    auto viewPtr = std::make_shared<ZPEmptyListView>(ui::Rect{0, 0, 320, 416});
    ZPEmptyListView& view = *viewPtr;
    for (const ui::Size size : {ui::Size{320, 416}, ui::Size{320, 704}, ui::Size{1024, 300}}) {
        view.setFrame({{0, 0}, size});
        view.layoutIfNeeded();
        const ui::Rect image = view.emptyListImageView().frame();
        const ui::Rect label = view.emptyListLabel().frame();
        EXPECT_DOUBLE_EQ(image.origin.x + image.size.width / 2, size.width / 2);
        EXPECT_DOUBLE_EQ(label.origin.x + label.size.width / 2, size.width / 2);
        EXPECT_GE(label.origin.y, image.origin.y + image.size.height);
        EXPECT_LE(label.origin.y + label.size.height, size.height);
    }
}

// The list centres a small view on its table: the drawing and sentence must
// be centred on that view, not hang below the table's middle.
TEST_F(ZPEmptyListViewTest, AViewShorterThanItsContentCentresItOnItself) {
    auto viewPtr = std::make_shared<ZPEmptyListView>(ui::Rect{0, 247, 320, 10});
    ZPEmptyListView& view = *viewPtr;
    view.layoutIfNeeded();
    const ui::Rect image = view.emptyListImageView().frame();
    const ui::Rect label = view.emptyListLabel().frame();
    EXPECT_DOUBLE_EQ((image.origin.y + label.origin.y + label.size.height) / 2, 5);
    EXPECT_GE(label.origin.y, image.origin.y + image.size.height);
}

}  // namespace
}  // namespace pellam
