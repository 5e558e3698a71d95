// The list's triage toolbar: which items a folder gets and which of them
// work, the read and star items following the checked rows, each tap
// reaching the list, and the Select All checkbox.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DataModel/RecordsTestSupport.h"
#include "Toolbars/ZPMessageListToolbarButtons.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/TestDriver.h"

namespace pellam::test {
namespace {

// Images of a size of their own for each name, so that a button can be
// checked against its image.
class SizedImageSource : public ui::ImageSource {
  public:
    // The size is worked out from the name's length. "generic-icn-delete" has 18 characters, so it
    // is 28 wide and, as 18 % 7 is 4, 29 high. Names of equal length get equal sizes, as the spam,
    // read and star images do, so a check by size alone can't tell those apart.
    ui::ImagePtr imageNamed(const std::string& name) const override {
        auto image = std::make_shared<ui::Image>();
        image->name = name;
        image->size = {10.0 + static_cast<double>(name.size()), 25.0 + static_cast<double>(name.size() % 7)};
        return image;
    }
};

// The list screen as the buttons see it: what each tap asked for, in order.
class RecordingParent : public ZPMessageListToolbarButtonsParent {
  public:
    void trashMessage() override { calls.push_back("trash"); }
    void moveToFolder() override { calls.push_back("move"); }
    void spamMessage() override { calls.push_back("spam"); }
    void unspamMessage() override { calls.push_back("unspam"); }
    // One operation serves both the mark-as-read and the mark-as-unread item, and starMessage
    // likewise serves star and unstar. The recorded text therefore doesn't tell which of the pair
    // was tapped.
    void markMessageUnread() override { calls.push_back("read/unread"); }
    void starMessage() override { calls.push_back("star/unstar"); }
    void selectAllMessages() override { calls.push_back("selectAll"); }
    bool currentFolderIsStarredFolder() const override { return starredShown; }

    std::vector<std::string> calls;
    bool starredShown = false;
};

// Installed for as long as it lives: the buttons look their images up as
// they are made.
struct UseSizedImages {
    // The current image source is shared beyond this object, so the destructor clears it to keep
    // these made-up sizes out of later tests.
    UseSizedImages() { ui::ImageSource::setCurrent(std::make_shared<SizedImageSource>()); }
    ~UseSizedImages() { ui::ImageSource::setCurrent(nullptr); }
};

class ListToolbarButtonsTest : public RecordsTest {
  protected:
    // A bar item only wraps its control: the image, the frame and the tap belong to the button
    // held as its custom view.
    ui::Button& buttonOf(const ui::BarButtonItemPtr& item) {
        auto* button = dynamic_cast<ui::Button*>(item->customView().get());
        EXPECT_NE(button, nullptr);
        return *button;
    }

    // Taps the item's button where the user would, in a screen of its own.
    void tap(const ui::BarButtonItemPtr& item) {
        // The item's view gets a window-sized parent for the tap and is taken out again
        // afterwards, so the next tap starts with a view that has no parent.
        auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 568});
        root->addSubview(item->customView());
        driver_.drain();
        driver_.tap(*item->customView());
        item->customView()->removeFromSuperview();
    }

    ui::TestDriver driver_;
    // Members are built in the order they are declared. The images must be installed and the
    // parent must exist before buttons_ is made, because it looks up its images and receives the
    // parent in its constructor. They are destroyed in reverse, so the parent outlives the buttons
    // that refer to it.
    UseSizedImages images_;
    RecordingParent parent_;
    ZPMessageListToolbarButtons buttons_{parent_};
};

TEST_F(ListToolbarButtonsTest, eachButtonShowsItsImageAtExactlyTheImageSize) {
    struct Case {
        const ui::BarButtonItemPtr& item;
        std::string image;
    };
    const Case cases[] = {
        {buttons_.spamButton(), "generic-icn-mark-as-spam"},
        {buttons_.unspamButton(), "generic-icn-mark-as-unspam"},
        {buttons_.moveToFolderButton(), "generic-icn-move-to-folder"},
        {buttons_.trashButton(), "generic-icn-delete"},
        {buttons_.markAsReadButton(), "generic-icn-mark-as-read"},
        {buttons_.markAsUnreadButton(), "generic-icn-mark-as-unread"},
        {buttons_.starButton(), "generic-icn-mark-as-star"},
        {buttons_.unstarButton(), "generic-icn-mark-as-unstar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const auto& button = buttonOf(c.item);
        const auto image = button.imageForState(ui::ControlStateNormal);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->name, c.image);
        // The button has no padding around its image. For the delete image that means a frame of
        // 28 by 29 at the origin.
        EXPECT_EQ(button.frame(), (ui::Rect{{0, 0}, image->size}));
    }

    // Select All is a bare button, not a bar item, and carries its pictures as background images
    // for the normal and selected states.
    const auto& selectAll = *buttons_.selectAllButton();
    const auto normal = selectAll.backgroundImageForState(ui::ControlStateNormal);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->name, "generic-icn-navbar-selectall-active");
    EXPECT_EQ(selectAll.backgroundImageForState(ui::ControlStateSelected)->name,
              "icn-toolbar-checkbox-checked");
    // The size comes from the unchecked image, 45 by 25 here, while the checked one would be 38 by
    // 25. The frame also starts 5 down, unlike those of the bar items.
    EXPECT_EQ(selectAll.frame(), (ui::Rect{{0, 5}, normal->size}));
}

// The sized source invents an image for whatever name it is given, so the other tests would pass
// with a misspelled or missing file. This one asks the app's bundle instead.
TEST_F(ListToolbarButtonsTest, theImagesShipWithTheApp) {
    for (const char* name :
         {"generic-icn-mark-as-spam", "generic-icn-mark-as-unspam", "generic-icn-move-to-folder",
          "generic-icn-delete", "generic-icn-mark-as-read", "generic-icn-mark-as-unread",
          "generic-icn-mark-as-star", "generic-icn-mark-as-unstar", "generic-icn-navbar-selectall-active",
          "icn-toolbar-checkbox-checked", "icn-cancel-right", "swipe-bg", "swipe-bg-search"}) {
        EXPECT_TRUE(Bundle::main().imagePath(name)) << name;
    }
}

TEST_F(ListToolbarButtonsTest, eachTapReachesTheListsOperation) {
    // Items start working through the folder they are prepared for, and a disabled one would
    // swallow its tap. The spam folder leaves all of these working, including the spam item,
    // although the row itself shows the not-spam one.
    buttons_.toolbarItemsForFolder(kSpamFolderID);
    struct Case {
        const ui::BarButtonItemPtr& item;
        std::string call;
    };
    const Case cases[] = {
        {buttons_.trashButton(), "trash"},
        {buttons_.moveToFolderButton(), "move"},
        {buttons_.spamButton(), "spam"},
        {buttons_.unspamButton(), "unspam"},
        {buttons_.markAsReadButton(), "read/unread"},
        {buttons_.markAsUnreadButton(), "read/unread"},
        {buttons_.starButton(), "star/unstar"},
        {buttons_.unstarButton(), "star/unstar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared before each tap, so the comparison below also catches a tap that arrives twice.
        parent_.calls.clear();
        tap(c.item);
        EXPECT_EQ(parent_.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(ListToolbarButtonsTest, aDisabledItemDoesNothingWhenTapped) {
    buttons_.toolbarItemsForFolder(kOutboxFolderID);
    // Pointers are taken to the references the accessors return, which stay valid as long as
    // buttons_ does.
    for (const auto* item : {&buttons_.moveToFolderButton(), &buttons_.spamButton(),
                             &buttons_.markAsReadButton(), &buttons_.starButton()}) {
        tap(*item);
    }
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(parent_.calls.empty()) << parent_.calls.front();
    // The one item that works in the Outbox shows that taps do get through, so the empty list
    // above is not just the result of taps that missed.
    tap(buttons_.trashButton());
    EXPECT_EQ(parent_.calls, std::vector<std::string>{"trash"});
}

TEST_F(ListToolbarButtonsTest, theFolderDecidesWhichItemsWork) {
    // The order matters: an item's position in the row is twice its value, as spaces sit between
    // the items. Star is 4, so it stands at 8, which is the number the failure messages print.
    enum Item { Trash, Move, SpamOrNot, Read, Star };
    struct Case {
        std::string name;
        std::string folderID;
        bool starredShown;
        bool notSpamAt4;
        std::set<Item> enabled;
    };
    // One object runs them all in turn, so a folder that enables an item
    // after one that disabled it is covered too.
    const Case cases[] = {
        {"Outbox", kOutboxFolderID, false, false, {Trash}},
        {"ordinary", kInboxFolderID, false, false, {Trash, Move, SpamOrNot, Read, Star}},
        {"Draft", kDraftFolderID, false, false, {Trash, Read, Star}},
        {"spam folder", kSpamFolderID, false, true, {Trash, Move, SpamOrNot, Read, Star}},
        {"Starred shown", kStarredFolderID, true, false, {Trash, Read, Star}},
        {"spam folder while Starred shown", kSpamFolderID, true, true, {Trash, Read, Star}},
        {"user folder", "12", false, false, {Trash, Move, SpamOrNot, Read, Star}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the row is built, since building it takes this into account. With Starred
        // shown, move and spam are off even if the folder passed in would allow them. The spam
        // folder still puts its not-spam item at 4, only disabled.
        parent_.starredShown = c.starredShown;
        const auto items = buttons_.toolbarItemsForFolder(c.folderID);
        // Five items with four flexible spaces between them, at the odd positions.
        ASSERT_EQ(items.size(), 9u);
        EXPECT_EQ(items, buttons_.toolbarItemsCache());
        for (std::size_t gap : {1, 3, 5, 7}) EXPECT_EQ(items[gap], ui::BarButtonItem::flexibleSpace()) << gap;
        EXPECT_EQ(items[0], buttons_.trashButton());
        EXPECT_EQ(items[2], buttons_.moveToFolderButton());
        EXPECT_EQ(items[4], c.notSpamAt4 ? buttons_.unspamButton() : buttons_.spamButton());
        EXPECT_EQ(items[6], buttons_.markAsReadButton());
        EXPECT_EQ(items[8], buttons_.starButton());

        const std::map<Item, const ui::BarButtonItemPtr*> byKind{{Trash, &items[0]},
                                                                 {Move, &items[2]},
                                                                 {SpamOrNot, &items[4]},
                                                                 {Read, &items[6]},
                                                                 {Star, &items[8]}};
        for (const auto& [kind, item] : byKind) {
            const bool expected = c.enabled.count(kind) > 0;
            // The item and its button each have an enabled state of their own, and both must
            // match: the button is what receives the tap.
            EXPECT_EQ((*item)->isEnabled(), expected) << "item " << 2 * kind;
            EXPECT_EQ(buttonOf(*item).isEnabled(), expected) << "button of item " << 2 * kind;
        }
    }
}

class ListToolbarSwapTest : public ListToolbarButtonsTest {
  protected:
    // Adds stored records to the toolbar fixture, because the read and star items are chosen from
    // real message objects.
    ListToolbarSwapTest() {
        context_ = mainContext();
        account_ = makeAccount(context_, "me@example.com");
        inbox_ = makeFolder(account_, kInboxFolderID, true);
    }

    struct Mark {
        bool read;
        bool starred;
    };
    // Makes one Inbox message per mark and saves them together. The counter runs on between calls,
    // so ids stay unique within a test: two marks give "m1" and "m2", and the next call starts at
    // "m3".
    ZPTriageMessages messages(const std::vector<Mark>& marks) {
        ZPTriageMessages made;
        for (const auto& mark : marks) {
            auto message = makeMessage(inbox_, "m" + std::to_string(++count_));
            message->setIsRead(mark.read);
            message->setFlagged(mark.starred);
            made.push_back(message);
        }
        EXPECT_TRUE(context_->save().ok());
        return made;
    }

    ContextPtr context_;
    std::shared_ptr<ZPAccount> account_;
    std::shared_ptr<ZPFolder> inbox_;
    int count_ = 0;
};

// A single unread row is enough to offer mark as read, and a single unstarred row is enough to
// offer star; the opposite item appears only when all checked rows already have the mark. For "one
// starred, one not" both rows are read, so position 6 offers mark as unread, while the unstarred
// row keeps star at 8.
TEST_F(ListToolbarSwapTest, theReadAndStarItemsFollowTheCheckedRows) {
    struct Case {
        std::string name;
        std::vector<Mark> checked;
        bool showsMarkAsRead;
        bool showsStar;
    };
    // In turn on one toolbar, so each item also swaps back.
    const Case cases[] = {
        {"one unread, one read", {{false, false}, {true, false}}, true, true},
        {"only read", {{true, false}, {true, false}}, false, true},
        {"only starred", {{false, true}, {false, true}}, true, false},
        {"read and starred", {{true, true}}, false, false},
        {"one starred, one not", {{true, true}, {true, false}}, false, true},
        {"unread and unstarred", {{false, false}}, true, true},
    };
    // The folder must come first: it builds the row that the selection then adjusts.
    buttons_.toolbarItemsForFolder(kInboxFolderID);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = buttons_.toolbarItemsForSelectedMessages(messages(c.checked));
        ASSERT_EQ(items.size(), 9u);
        EXPECT_EQ(items, buttons_.toolbarItemsCache());
        EXPECT_EQ(items[6], c.showsMarkAsRead ? buttons_.markAsReadButton() : buttons_.markAsUnreadButton());
        EXPECT_EQ(items[8], c.showsStar ? buttons_.starButton() : buttons_.unstarButton());
        // Only positions 6 and 8 react to the selection; the spam item stays as the folder set it.
        EXPECT_EQ(items[4], buttons_.spamButton());
    }
}

TEST_F(ListToolbarSwapTest, aFolderWhoseReadAndStarItemsAreOffNeverSwaps) {
    buttons_.toolbarItemsForFolder(kOutboxFolderID);
    // A read and starred message would swap both items in the Inbox. In the Outbox they are
    // disabled, so the row keeps its defaults.
    const auto items = buttons_.toolbarItemsForSelectedMessages(messages({{true, true}}));
    EXPECT_EQ(items[6], buttons_.markAsReadButton());
    EXPECT_EQ(items[8], buttons_.starButton());

    // Swapped in one folder, the next folder starts again from mark as read
    // and star.
    buttons_.toolbarItemsForFolder(kDraftFolderID);
    // The Draft folder has its read item enabled, so this swap takes place and gives the Outbox
    // row below something to undo.
    EXPECT_EQ(buttons_.toolbarItemsForSelectedMessages(messages({{true, true}}))[6],
              buttons_.markAsUnreadButton());
    const auto outbox = buttons_.toolbarItemsForFolder(kOutboxFolderID);
    EXPECT_EQ(outbox[6], buttons_.markAsReadButton());
    EXPECT_EQ(outbox[8], buttons_.starButton());
}

// The row comes into being with the first folder. Until then the result is empty, so callers can't
// count on nine entries.
TEST_F(ListToolbarButtonsTest, checkedRowsBeforeAnyFolderLeaveNothingToAdjust) {
    EXPECT_TRUE(buttons_.toolbarItemsForSelectedMessages({}).empty());
}

TEST_F(ListToolbarButtonsTest, selectAllFlipsTheCheckboxAndTogglesTheListOncePerTap) {
    // Both taps happen on one screen with the same button, so the second starts from the checked
    // state the first one left.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 568});
    const auto& selectAll = buttons_.selectAllButton();
    root->addSubview(selectAll);
    driver_.drain();

    driver_.tap(*selectAll);
    EXPECT_TRUE(selectAll->isSelected());
    EXPECT_EQ(selectAll->currentBackgroundImage()->name, "icn-toolbar-checkbox-checked");
    EXPECT_EQ(parent_.calls, std::vector<std::string>{"selectAll"});

    driver_.tap(*selectAll);
    EXPECT_FALSE(selectAll->isSelected());
    // The list gets the same call for checking and unchecking; nothing in it says which way the
    // checkbox went.
    EXPECT_EQ(parent_.calls, (std::vector<std::string>{"selectAll", "selectAll"}));
}

TEST_F(ListToolbarButtonsTest, selectAllFromSomethingOtherThanAButtonChangesNothing) {
    auto notAButton = std::make_shared<ui::Control>();
    // Selected beforehand, so that a handler which flipped it anyway would be noticed below.
    notAButton->setSelected(true);
    buttons_.selectAllCellsInTableView(notAButton.get());
    // A null sender must be tolerated as well, without a call to the list.
    buttons_.selectAllCellsInTableView(nullptr);
    EXPECT_TRUE(parent_.calls.empty());
    EXPECT_TRUE(notAButton->isSelected());
    EXPECT_FALSE(buttons_.selectAllButton()->isSelected());
}

}  // namespace
}  // namespace pellam::test
