// The move picker: which folders it offers for where the messages are (the
// Inbox first, the user's folders by name, never the folder they come from,
// a search hit's own folder included), its rows and header, its answers to
// the delegate, and its bar button through a turn of the phone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Toolbars/ToolbarsTestSupport.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace pellam::test {
namespace {

// Checks the move picker against the real store: which folders it lists, how it draws them and
// what it passes on. The fixture adds two folders to the user's one, makes messages in a chosen
// folder, and builds a picker from them with a recording delegate. A choice is made by calling the
// picker's row handler or its cancel button's action, and the recorder then shows which folder,
// messages or cancel came out. The button size test needs a window and a navigation controller, so
// it builds its picker itself.
class RecordingPickerDelegate : public FolderListViewControllerDelegate {
  public:
    void moveToSelectedFolder(const std::shared_ptr<ZPFolder>& folder,
                              const ZPTriageMessages& messages) override {
        chosen.push_back(folder);
        moved = messages;
    }
    void didSelectCancel() override { ++cancels; }

    std::vector<std::shared_ptr<ZPFolder>> chosen;
    ZPTriageMessages moved;
    int cancels = 0;
};

class FolderListTest : public ToolbarsTest {
  protected:
    void SetUp() override {
        // The base set-up opens the store and provides the account and folders used below, so it
        // has to come first.
        ToolbarsTest::SetUp();
        // Their sidebar order is not their name order.
        addUserFolder("Travel", 0);
        // Sidebar order is Travel, Receipts, Bills (0, 1, 2) while name order is Bills, Receipts,
        // Travel, so a picker sorting by display order would fail the tests.
        folder(kUserFolderID)->setDisplayOrder(1);
        addUserFolder("Bills", 2);
        ASSERT_TRUE(mainContext()->save().ok());
    }

    // Leaves the saving to the caller. The name doubles as the folder ID, which lets the tests
    // compare fids and still read them as names.
    void addUserFolder(const std::string& name, int displayOrder) {
        auto f = ZPFolder::zp_insertNewFolderInManagedObjectContext(mainContext());
        f->setFid(name);
        f->setName(name);
        f->setSystem(false);
        f->setDisplayOrder(displayOrder);
        account_->addFoldersObject(f);
    }

    // Saves at once, so the picker is given a stored message. The counter keeps message IDs apart
    // when one test makes several in the same folder. srcFid stays unset unless given, as it is
    // for a search hit, whose own fid is the search folder's.
    std::shared_ptr<ZPMessage> message(const std::string& fid, const std::string& subject = "A subject",
                                       std::optional<std::string> srcFid = std::nullopt) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(mainContext());
        m->setMid(fid + "-" + std::to_string(++made_));
        m->setFid(fid);
        m->setSubject(subject);
        if (srcFid) m->setSrcFid(*srcFid);
        folder(fid)->addMessagesObject(m);
        EXPECT_TRUE(mainContext()->save().ok());
        return m;
    }

    std::shared_ptr<ZPFolderListViewController> picker(ZPTriageMessages messages) {
        auto screen = std::make_shared<ZPFolderListViewController>(delegate_, std::move(messages));
        // Asked for here so that the table and header exist before a test reads them.
        screen->view();
        return screen;
    }

    std::vector<std::string> offered(ZPFolderListViewController& screen) {
        std::vector<std::string> fids;
        for (const auto& f : screen.userFolders()) fids.push_back(f->fid().value_or("?"));
        // Also ties the table to the list: a row count that differs from userFolders() fails here,
        // in whichever test asked.
        EXPECT_EQ(screen.numberOfRowsInSection(screen.tableView(), 0), static_cast<int>(fids.size()));
        return fids;
    }

    std::shared_ptr<RecordingPickerDelegate> delegate_ = std::make_shared<RecordingPickerDelegate>();
    int made_ = 0;
};

TEST_F(FolderListTest, OffersTheInboxThenTheUsersFoldersByNameButNeverTheSource) {
    struct Case {
        const char* name;
        const char* fid;
        std::optional<std::string> srcFid;
        std::vector<std::string> offered;
    } cases[] = {
        {"an Inbox message", "Inbox", std::nullopt, {"Bills", "Receipts", "Travel"}},
        {"a Sent message", "Sent", std::nullopt, {"Inbox", "Bills", "Receipts", "Travel"}},
        {"a spam message", "%40B%40Bulk", std::nullopt, {"Inbox", "Bills", "Receipts", "Travel"}},
        {"a message in a user folder", "Receipts", std::nullopt, {"Inbox", "Bills", "Travel"}},
        {"a search hit from a user folder", "%40S%40Search", "Travel", {"Inbox", "Bills", "Receipts"}},
        {"a search hit from the Inbox", "%40S%40Search", "Inbox", {"Bills", "Receipts", "Travel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = picker({message(c.fid, "s", c.srcFid)});
        EXPECT_EQ(offered(*screen), c.offered);
    }
}

TEST_F(FolderListTest, AnAccountWithoutFoldersOfItsOwnOffersOnlyTheInbox) {
    // Removes the three user folders, so what is left to offer is the Inbox, and for a message
    // already in the Inbox nothing at all.
    for (const char* fid : {"Travel", "Bills", kUserFolderID}) mainContext()->deleteObject(folder(fid));
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_EQ(offered(*picker({message("Sent")})), std::vector<std::string>{"Inbox"});
    EXPECT_TRUE(offered(*picker({message("Inbox")})).empty());
}

TEST_F(FolderListTest, RowsShowTheFoldersIconAndSidebarName) {
    // A Sent message is used because its source is not a folder on offer, so the Inbox and the
    // three user folders all get a row.
    auto screen = picker({message("Sent")});
    auto& table = screen->tableView();
    struct Row {
        const char* image;
        std::string label;
    };
    const std::vector<Row> rows = {
        {"icn-movetofolder-inbox", localized("kInboxSideBarTitle")},
        {"icn-movetofolder-default", "Bills"},
        {"icn-movetofolder-default", "Receipts"},
        {"icn-movetofolder-default", "Travel"},
    };
    ASSERT_EQ(screen->userFolders().size(), rows.size());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        SCOPED_TRACE(i);
        auto cell = std::dynamic_pointer_cast<ZPFolderListCell>(screen->cellForRowAtIndexPath(table, {0, i}));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->folderImageView().image());
        EXPECT_EQ(cell->folderImageView().image()->name, rows[static_cast<std::size_t>(i)].image);
        EXPECT_EQ(cell->folderLabel().text(), rows[static_cast<std::size_t>(i)].label);
        EXPECT_EQ(table.rectForRowAtIndexPath({0, i}).size.height, 44);
    }
}

TEST_F(FolderListTest, TheHeaderSaysWhatIsMoved) {
    struct Case {
        const char* name;
        std::vector<std::string> subjects;
        std::string header;
        const char* icon;
    } cases[] = {
        {"one with a subject", {"Lunch on Friday"}, "Lunch on Friday", "icn-movetofolder-one-message"},
        {"one without", {""}, localized("kMessageReceivedNoSubject"), "icn-movetofolder-one-message"},
        {"three", {"a", "b", "c"}, "3 " + localized("kMessagesSelectedTitle"), "icn-movetofolder-messages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZPTriageMessages messages;
        for (const auto& subject : c.subjects) messages.push_back(message("Inbox", subject));
        auto screen = picker(messages);
        EXPECT_EQ(screen->headerLabel().text(), c.header);
        ASSERT_TRUE(screen->headerIconImageView().image());
        EXPECT_EQ(screen->headerIconImageView().image()->name, c.icon);
        // The label's superview is what the table must carry as its header, or the text would be
        // right but not part of the table.
        EXPECT_EQ(screen->tableView().tableHeaderView().get(), screen->headerLabel().superview());
        EXPECT_EQ(screen->title(), localized("kMoveToFolderTitle"));
    }
}

TEST_F(FolderListTest, AChoiceOrACancelReachesTheDelegate) {
    const ZPTriageMessages messages = {message("Inbox"), message("Inbox")};
    auto screen = picker(messages);
    // From the Inbox the rows are Bills, Receipts, Travel, so row 1 is Receipts, the folder
    // kUserFolderID names.
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, 1});
    ASSERT_EQ(delegate_->chosen.size(), 1u);
    EXPECT_EQ(delegate_->chosen[0], folder(kUserFolderID));
    EXPECT_EQ(delegate_->moved, messages);
    EXPECT_EQ(delegate_->cancels, 0);

    // The cancel button of the bar.
    auto cancel =
        std::dynamic_pointer_cast<ui::Button>(screen->navigationItem().leftBarButtonItem()->customView());
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(cancel->currentImage());
    EXPECT_EQ(cancel->currentImage()->name, "icn-cancel");
    cancel->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(delegate_->cancels, 1);
    EXPECT_EQ(delegate_->chosen.size(), 1u);

    // A delegate that went hears nothing, and nothing breaks.
    delegate_.reset();
    screen->cancelPressed();
}

TEST_F(FolderListTest, TheCancelButtonShrinksInLandscapeOnAPhone) {
    // Built without picker(), because here the screen has to be the root of a navigation
    // controller in the window to be laid out and turned with the device.
    auto screen = std::make_shared<ZPFolderListViewController>(delegate_, ZPTriageMessages{message("Inbox")});
    window_->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    driver_->drain();
    // Read afresh at each call, since a turn may resize the button's view or replace it.
    auto side = [&] { return screen->navigationItem().leftBarButtonItem()->customView()->frame().size; };
    EXPECT_EQ(side(), (ui::Size{44, 44}));
    driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(side(), (ui::Size{32, 32}));
    driver_->rotate(ui::DeviceOrientation::Portrait);
    EXPECT_EQ(side(), (ui::Size{44, 44}));
}

}  // namespace
}  // namespace pellam::test
