// Reading on a tablet in the real window, where the buttons must tell the
// truth: full screen's read button follows its page's own mark and a tap on
// it does what it shows; a double tap on the header's star ends with the
// screen, the store and the service agreeing; and a draft row checked and
// unchecked leaves the draft screen able to go on writing.
#include <memory>
#include <string>
#include <vector>

#include "DataModel/ZPMessage.h"
#include "MessageView/Fullscreen/ZPFullscreenMessageDetailViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "e2e/AppScenario.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/PageViewController.h"

namespace pellam::test {
namespace {

using AppReadingButtonsTest = AppScenarioTest;
using messageview::ZPFullscreenMessageDetailViewController;

std::string imageOf(const ui::BarButtonItemPtr& item) {
    auto* button = item ? dynamic_cast<ui::Button*>(item->customView().get()) : nullptr;
    const auto image = button ? button->imageForState(ui::ControlStateNormal) : nullptr;
    return image ? image->name : std::string();
}

TEST_F(AppReadingButtonsTest, OnATabletTheReadAndStarButtonsTellTheTruth) {
    const auto letters = deliverOnService(kInboxFolderID, 2, "Letter");
    const auto drafts = deliverOnService(kDraftFolderID, 1, "Unfinished");
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(ui::UserInterfaceIdiom::Pad));
    ASSERT_TRUE(openRow(0));
    auto* screen = messageScreen();
    ASSERT_TRUE(screen);
    const std::string mid = screen->message()->mid().value_or("");
    ASSERT_TRUE(waitUntil([&] { return screen->message()->isRead().value_or(false); }));

    // Two taps on the star before the first has come back.
    ui::Button& star = screen->messageHeader().starButton();
    driver_->tap(star);
    driver_->tap(star);
    driver_->drain();
    ASSERT_TRUE(allPushed());
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = storedMessage(mid);
        const auto image = star.backgroundImageForState(ui::ControlStateNormal);
        return stored && !stored->flagged && image && image->name == "messageview-icn-star";
    })) << "the header and the store disagree after two taps";
    EXPECT_EQ(serviceStarredBySubject(kInboxFolderID, screen->message()->subject().value_or("")),
              std::optional<bool>(false));
    checkpoint("a double tap on the star", Compare::ScreenStoreAndService);

    // Unread again from the header, then full screen: the page marks it read
    // in the background and its read button follows.
    driver_->tap(screen->messageHeader().unreadButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return !screen->message()->isRead().value_or(true); }));
    tapBarItem(screen->messageViewToolbarUtility().fullScreenButton());
    ASSERT_TRUE(waitUntil([&] { return screen->isInFullscreenDisplayMode(); })) << "no full screen";
    auto& pages = *screen->fullscreenPageViewController();
    auto* page =
        dynamic_cast<ZPFullscreenMessageDetailViewController*>(pages.viewControllers().front().get());
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] {
        return page->message()->isRead().value_or(false) && page->toolbarShowsRead();
    })) << "the read button did not follow the page's mark";
    EXPECT_EQ(imageOf(page->readToolbarButton()), "triageview-icn-markasunread");
    if (page->toolbarState() != messageview::ZPFullscreenToolbarState::Visible) {
        driver_->tap(*page->view());
        driver_->drain();
    }
    ASSERT_TRUE(
        waitUntil([&] { return page->toolbarState() == messageview::ZPFullscreenToolbarState::Visible; }));
    auto* read = dynamic_cast<ui::Button*>(page->readToolbarButton()->customView().get());
    ASSERT_TRUE(read);
    EXPECT_EQ(driver_->tap(*read), read) << "the read button took no tap";
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] {
        return !page->message()->isRead().value_or(true) && !page->toolbarShowsRead();
    })) << "\"mark as unread\" did not mark it unread, or the icon did not follow";
    EXPECT_EQ(imageOf(page->readToolbarButton()), "triageview-icn-markasread");
    ASSERT_TRUE(allPushed());
    EXPECT_FALSE(serviceRead(mid));
    driver_->tap(page->exitButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return !screen->isInFullscreenDisplayMode(); })) << "full screen stayed";

    // A draft row checked and unchecked, then opened: it can be continued.
    ASSERT_TRUE(showFolder(Bundle::main().localizedString("kDraftsSideBarTitle"), kDraftFolderID));
    ASSERT_TRUE(toggleRow(drafts[0]));
    ASSERT_TRUE(toggleRow(drafts[0]));
    ASSERT_TRUE(waitUntil([&] { return !cardsShown(); }));
    ASSERT_TRUE(openRow(rowOf(drafts[0])));
    auto* draftScreen = messageScreen();
    ASSERT_TRUE(draftScreen);
    ASSERT_TRUE(draftScreen->message());
    EXPECT_EQ(draftScreen->message()->mid(), drafts[0]);
    EXPECT_FALSE(draftScreen->continueWritingView().isHidden()) << "no \"continue writing\" on the draft";
    checkpoint("a draft opened after its row was checked and unchecked");
}

}  // namespace
}  // namespace pellam::test
