// The identity row: its skins, the touch feedback on its picture, the
// sign-in request while nobody is signed in, the sheet with the host's items,
// "Sign Out" and "Cancel", and what it tells accessibility clients.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DrawerViewsTestSupport.h"
#include "ZorvelSidebar/ZorvelSidebarIdentityCell.h"
#include "platform/ui/ActionSheet.h"

namespace pellam::sidebar::test {
namespace {

class IdentityRowTest : public DrawerViewsTest {
  public:
    IdentityRowTest() { show(row); }
    ui::Point barCentre() const {
        const ui::Rect f = row->frame();
        return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    }
    std::shared_ptr<ui::ActionSheet> onlySheet() {
        const auto sheets = ui::ActionSheet::visibleActionSheets();
        return sheets.size() == 1 ? sheets.front() : nullptr;
    }
    // A tap on the bar that opens the sheet, once it has slid in.
    std::shared_ptr<ui::ActionSheet> openSheet() {
        driver.tap(*window, barCentre());
        driver.advance(1);
        return onlySheet();
    }

    std::shared_ptr<ZorvelSidebarIdentityCellUser> row = ZorvelSidebarIdentityCellUser::make();
};

TEST_F(IdentityRowTest, BothFormsTakeTheBarSkinsAndOnlyTheUserFormHighlightsAndHidesMail) {
    const auto plain = ZorvelSidebarIdentityCell::make();
    using States = std::map<std::string, std::string>;
    EXPECT_EQ(plain->backgroundImage().controlStates(),
              (States{{"0", "Sidebar-Identity-Bar"}, {"1", "Sidebar-Identity-Bar"}}));
    EXPECT_EQ(plain->shadowBar().skinName(), "Sidebar-Search-Bar_Shadow");

    EXPECT_EQ(row->backgroundImage().controlStates(),
              (States{{"0", "Sidebar-Identity-Bar"}, {"1", "Sidebar-Identity-Bar-Highlighted"}}));
    EXPECT_EQ(row->shadowBar().skinName(), "Sidebar-Search-Bar_Shadow");
    EXPECT_EQ(row->profilePicOverlay().skinName(), "Sidebar-Identity-Icon-Frame");
    EXPECT_EQ(row->profilePicOverlay().highlightedSkinName(), "Sidebar-Identity-Icon-Frame-Highlighted");
    EXPECT_TRUE(row->mailButton().isHidden());
}

// The picture's frame lights up while a finger is on the bar and goes out
// however the touch ends; each touch reaches the row's actions exactly once.
TEST_F(IdentityRowTest, ThePictureFrameLightsWhileTouchedAndGoesOutHoweverTheTouchEnds) {
    struct Case {
        const char* how;
        void (*end)(ui::TestDriver&, ui::Window&, ui::Point);
        Lines events;
    };
    const Case cases[] = {
        {"lifted on the bar",
         [](ui::TestDriver& d, ui::Window& w, ui::Point p) { d.touchUp(w, p); },
         {"sidebar_identity tap sign_in"}},
        {"dragged far off and lifted",
         [](ui::TestDriver& d, ui::Window& w, ui::Point p) {
             d.touchMove(w, {p.x, p.y + 300});
             d.touchUp(w, {p.x, p.y + 300});
         },
         {}},
        {"cancelled", [](ui::TestDriver& d, ui::Window& w, ui::Point) { d.touchCancel(w); }, {}},
    };
    for (const Case& c : cases) {
        driver.touchDown(*window, barCentre());
        EXPECT_TRUE(row->profilePicOverlay().isHighlighted()) << c.how;
        c.end(driver, *window, barCentre());
        driver.drain();
        EXPECT_FALSE(row->profilePicOverlay().isHighlighted()) << c.how;
        EXPECT_EQ(tracker->take(), c.events) << c.how;
    }
}

// Nobody signed in: no sheet; the tap is logged as a sign-in and the host
// is asked to sign in, when there is a host to ask.
TEST_F(IdentityRowTest, ATapWithNoUserNameAsksTheHostToSignInAndShowsNoSheet) {
    struct Case {
        const char* host;
        bool set;
        bool answers;
        Lines calls;
    };
    for (const Case& c : {Case{"answering", true, true, {"login"}}, Case{"not answering", true, false, {}},
                          Case{"none", false, true, {}}}) {
        host.answers = c.answers;
        ZorvelSidebar::sharedManager().setDelegate(c.set ? &host : nullptr);
        driver.tap(*window, barCentre());
        driver.advance(1);
        EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty()) << c.host;
        EXPECT_EQ(tracker->take(), (Lines{"sidebar_identity tap sign_in"})) << c.host;
        EXPECT_EQ(host.take(), c.calls) << c.host;
    }
}

// Signed in with two extra items: the sheet reads item 1, item 2, "Sign
// Out", "Cancel"; each choice is logged with its outcome and does its own
// thing only. An item without an action is only logged.
TEST_F(IdentityRowTest, TheSheetOffersTheHostsItemsThenSignOutAndCancel) {
    handle().setUserName("pat", nullptr);
    handle().setSignedIn(true);
    struct Case {
        int index;
        Lines events;
        Lines hostCalls;
        Lines actions;
    };
    const Case cases[] = {
        {0, {"sidebar_identity tap Switch User"}, {}, {"switch"}},
        {1, {"sidebar_identity tap Help"}, {}, {}},
        {2, {"sidebar_identity tap sign_out"}, {"logout"}, {}},
        {3, {"sidebar_identity tap cancel"}, {}, {}},
    };
    for (const Case& c : cases) {
        Lines actions;
        std::optional<std::size_t> sheetsWhenRun;
        row->setActionSheetBtns({{"Switch User",
                                  [&] {
                                      actions.push_back("switch");
                                      sheetsWhenRun = ui::ActionSheet::visibleActionSheets().size();
                                  }},
                                 {"Help", {}}});
        const auto sheet = openSheet();
        ASSERT_TRUE(sheet) << c.index;
        EXPECT_EQ(sheet->title(), "");
        ASSERT_EQ(sheet->numberOfButtons(), 4);
        Lines titles;
        for (int i = 0; i < 4; ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, (Lines{"Switch User", "Help", "Sign Out", "Cancel"}));
        EXPECT_EQ(sheet->cancelButtonIndex(), 3);
        EXPECT_FALSE(row->profilePicOverlay().isHighlighted());
        EXPECT_EQ(tracker->take(), Lines{}) << "opening the sheet logs nothing";

        ASSERT_TRUE(sheet->buttonForIndex(c.index)) << c.index;
        driver.tap(*sheet->buttonForIndex(c.index));
        EXPECT_EQ(actions, Lines{}) << c.index << ": the item's action waits for the sheet to go";
        driver.advance(1);
        EXPECT_EQ(tracker->take(), c.events) << c.index;
        EXPECT_EQ(host.take(), c.hostCalls) << c.index;
        EXPECT_EQ(actions, c.actions) << c.index;
        if (!c.actions.empty()) {
            EXPECT_EQ(sheetsWhenRun, 0u) << "the action ran after the sheet had gone";
        }
        EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty()) << c.index;
        EXPECT_FALSE(row->actionSheet()) << c.index;
    }
}

// The answer refers to the items held when the user chose, not when the
// sheet opened.
TEST_F(IdentityRowTest, TheAnswerReadsTheItemsHeldWhenTheUserChose) {
    handle().setUserName("pat", nullptr);
    Lines actions;
    row->setActionSheetBtns({{"Old", [&] { actions.push_back("old"); }}});
    const auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    row->setActionSheetBtns({{"New", [&] { actions.push_back("new"); }}});
    driver.tap(*sheet->buttonForIndex(0));
    driver.advance(1);
    EXPECT_EQ(actions, Lines{"new"});
    EXPECT_EQ(tracker->take(), (Lines{"sidebar_identity tap New"}));
}

// What accessibility clients hear follows the handle's signed-in flag, not
// whether a name is shown: a name with the flag off reads as signed out.
TEST_F(IdentityRowTest, AccessibilityTextsFollowTheSignedInFlag) {
    struct Case {
        std::optional<std::string> name;
        bool signedIn;
        std::string label;
        std::string hint;
    };
    const Case cases[] = {
        {"pat", true, "pat is signed in.", "Signs out or switches Zorvel! user."},
        {"pat", false, "User is signed out.", "Signs in Zorvel! user."},
        {std::nullopt, false, "User is signed out.", "Signs in Zorvel! user."},
    };
    for (const Case& c : cases) {
        handle().setUserName(c.name, nullptr);
        handle().setSignedIn(c.signedIn);
        // The drawer writes the title; the row reads it back.
        row->mainTitle().setText(c.name.value_or("Sign In"));
        EXPECT_EQ(row->accessibilityLabel(), c.label) << c.name.value_or("none") << " " << c.signedIn;
        EXPECT_EQ(row->accessibilityHint(), c.hint) << c.name.value_or("none") << " " << c.signedIn;
    }
}

}  // namespace
}  // namespace pellam::sidebar::test
