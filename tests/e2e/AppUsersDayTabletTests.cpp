// A user's day in the real window, on a tablet and in the drawer's apps.
//
// On a tablet: rows of three senders checked become three cards, which are
// trashed in bulk; a card swiped open stars one sender's messages; then the
// user reads full screen, turning pages over three messages (each marked
// read) and the device with them.
//
// In the drawer: a site of the Apps section opens in the sidebar's browser
// on a page of the loopback service, Share This App opens compose with the
// app's texts, and the footer's Terms reaches the URL opener.
//
// Each step ends at a checkpoint where the list, the store and the service
// must agree.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CardSelectionsView/ZPCardSelectionsViewController.h"
#include "CardSelectionsView/ZPCardSwipeController.h"
#include "CardSelectionsView/ZPSwipeManager.h"
#include "DataModel/ZPMessage.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageView/Fullscreen/ZPFullscreenMessageDetailViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "ZorvelSidebar/ZorvelPortfolioData.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace pellam::test {
namespace {

// The user's day is one suite over several files: one fixture type for all.
using AppUsersDayTest = AppScenarioTest;
using messageview::ZPFullscreenMessageDetailViewController;

// Messages from one sender, "<prefix> 1" the oldest.
std::vector<testservice::Message> from(const std::string& email, const std::string& name, int count,
                                       const std::string& prefix) {
    std::vector<testservice::Message> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto& m = out[static_cast<std::size_t>(i)];
        m.subject = prefix + " " + std::to_string(i + 1);
        m.body = "Body of " + m.subject;
        m.from = {email, name};
    }
    return out;
}

// A site of the maker's in the drawer's Apps section, of the shape the
// shipped list gives its sites.
void addAppsSite(const std::string& name, const std::string& url) {
    auto& drawer = *sidebar::ZorvelSidebar::sharedManager().sidebarNavViewController();
    const nlohmann::json entry = {{"DisplayName", name},
                                  {"PropertyName", "pages"},
                                  {"Type", "Web"},
                                  {"URL", url},
                                  {"Device", "Mobile/Tablet"},
                                  {"OS", "All"},
                                  {"icon", "zs-portfolio-navigation-icon-more-sites"}};
    drawer.portfolioData()->push_back(std::make_shared<sidebar::ZorvelPortfolioData>(entry));
    drawer.tableView()->reloadData();
}

// Whether rows of the list, the store or the service hold that subject.
template <typename Rows>
bool holds(const Rows& rows, const std::string& subject) {
    return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.subject == subject; });
}

// ---- the tablet -------------------------------------------------------------------------------

TEST_F(AppUsersDayTest, Tablet) {
    // Three letters to read, then newer mail from three senders above them.
    const auto reading = deliverOnService(kInboxFolderID, from("sam@pellam.test", "Sam Reed", 3, "To read"));
    const auto kim = deliverOnService(kInboxFolderID, from("kim@example.test", "Kim Lee", 4, "From Kim"));
    const auto jo = deliverOnService(kInboxFolderID, from("jo@example.test", "Jo Park", 2, "From Jo"));
    const auto ari = deliverOnService(kInboxFolderID, from("ari@example.test", "Ari Vance", 2, "From Ari"));
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(ui::UserInterfaceIdiom::Pad));
    checkpoint("the Inbox on a tablet", Compare::ScreenStoreAndService);

    // Rows of three senders checked: a card each, in the order checked.
    for (const auto& mid : {kim[3], kim[2], jo[1], ari[1]}) ASSERT_TRUE(toggleRow(mid)) << mid;
    ASSERT_TRUE(cardsShown()) << "the pane shows no cards";
    EXPECT_EQ(cardsOnScreen(),
              (std::vector<std::string>{cardLine("Kim Lee", {kim[3], kim[2]}), cardLine("Jo Park", {jo[1]}),
                                        cardLine("Ari Vance", {ari[1]})}));
    EXPECT_EQ(cards().selectionCountLabel().text(), "4");
    checkpoint("three cards");

    // Trashed in bulk from the cards' toolbar: the pane goes back to a
    // message, the rows leave the list, the service's Trash has them.
    driver_->tap(cards().trashButton());
    driver_->drain();
    acceptBulkWarning();
    ASSERT_TRUE(waitUntil([&] { return !cards().isConfirmationPending() && !cardsShown(); }))
        << "the pane stayed on the cards";
    ASSERT_TRUE(waitUntil([&] { return messageScreen() != nullptr; })) << "no message in the pane";
    for (const auto& mid : {kim[3], kim[2], jo[1], ari[1]})
        EXPECT_FALSE(storedMessage(mid) && storedMessage(mid)->fid == kInboxFolderID) << mid << " stayed";
    ASSERT_TRUE(allPushed());
    const auto trash = serviceRows(kTrashFolderID);
    for (const auto& subject : {"From Kim 4", "From Kim 3", "From Jo 2", "From Ari 2"})
        EXPECT_TRUE(holds(trash, subject)) << subject << " is not in the service's Trash";
    EXPECT_FALSE(holds(serviceRows(kInboxFolderID), "From Kim 4"));
    checkpoint("after the bulk trash", Compare::ScreenStoreAndService);

    // Kim's two left and Jo's checked; Kim's card swiped open with a finger
    // (once the cards' own demonstration has slid by) and starred.
    for (const auto& mid : {kim[1], kim[0], jo[0]}) ASSERT_TRUE(toggleRow(mid)) << mid;
    ASSERT_EQ(cardsOnScreen(), (std::vector<std::string>{cardLine("Kim Lee", {kim[1], kim[0]}),
                                                         cardLine("Jo Park", {jo[0]})}));
    driver_->advance(2);
    ASSERT_TRUE(waitUntil([&] { return cards().panGestureRecognizer().isEnabled(); }));
    auto& panel = cards().cardSwipeController();
    ui::TableView& cardTable = cards().tableView();
    const ui::Rect kimRow = cardTable.rectForRowAtIndexPath({0, 0});
    const double y = kimRow.origin.y + kimRow.size.height / 2;
    driver_->pan(cardTable, {kimRow.size.width * 0.8, y}, {kimRow.size.width * 0.2, y}, 0.4);
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return panel.swipeManager().sideSwipeState() == ZPSideSwipeState::Open; }))
        << "the swipe did not open Kim's card";
    ASSERT_EQ(panel.swipedCard(), cards().cards().front());
    ASSERT_FALSE(panel.markAsStarButton().isHidden()) << "the panel offers no star";
    checkpoint("Kim's card swiped open");
    driver_->tap(panel.markAsStarButton());
    driver_->drain();
    acceptBulkWarning();
    ASSERT_TRUE(waitUntil([&] {
        return panel.swipeManager().sideSwipeState() == ZPSideSwipeState::Idle &&
               !cards().isConfirmationPending();
    })) << "the panel's star never settled";
    auto starredInStore = [&](const std::string& mid) {
        const auto stored = storedMessage(mid);
        return stored && stored->flagged;
    };
    for (const auto& mid : {kim[1], kim[0]}) EXPECT_TRUE(starredInStore(mid)) << mid;
    EXPECT_FALSE(starredInStore(jo[0])) << "Jo's card was starred too";
    EXPECT_TRUE(cardsShown()) << "a star takes no card away";
    ASSERT_TRUE(allPushed());
    for (const auto& subject : {"From Kim 2", "From Kim 1"})
        EXPECT_EQ(serviceStarredBySubject(kInboxFolderID, subject), std::optional<bool>(true)) << subject;
    EXPECT_EQ(serviceStarredBySubject(kInboxFolderID, "From Jo 1"), std::optional<bool>(false));
    checkpoint("Kim's messages starred", Compare::ScreenStoreAndService);

    // Out of the checked rows; the oldest of Kim's opened in the pane, the
    // three letters below it still unread.
    tapBarItem(list().exitEditModeItem());
    ASSERT_TRUE(waitUntil([&] { return !list().isCurrentlyEditing() && !cardsShown(); }));
    const auto rows = placedRowsOnScreen();
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.second.mid == kim[0]; });
    ASSERT_NE(at, rows.end()) << "Kim's oldest is not on screen";
    ASSERT_TRUE(openRow(at->first));
    for (const auto& mid : reading) ASSERT_FALSE(serviceRead(mid)) << mid << " read before it was shown";

    // Full screen from the pane's toolbar.
    auto* screen = messageScreen();
    ASSERT_TRUE(screen);
    tapBarItem(screen->messageViewToolbarUtility().fullScreenButton());
    ASSERT_TRUE(waitUntil([&] { return screen->isInFullscreenDisplayMode(); })) << "no full screen";
    // Held: leaving full screen makes the screen a new paging for the next time.
    const auto paging = screen->fullscreenPageViewController();
    auto& pages = *paging;
    auto page = [&]() -> ZPFullscreenMessageDetailViewController* {
        if (pages.viewControllers().empty()) return nullptr;
        return dynamic_cast<ZPFullscreenMessageDetailViewController*>(pages.viewControllers().front().get());
    };
    auto shownMid = [&] { return page() ? page()->message()->mid().value_or("") : std::string(); };
    ASSERT_EQ(shownMid(), kim[0]);
    checkpoint("full screen on Kim's oldest");

    // A finger turns the page from right to left: the next, older letter,
    // which its page marks read.
    auto turnTo = [&](const std::string& mid) -> ::testing::AssertionResult {
        const ui::Rect b = pages.view()->bounds();
        const double y = b.size.height / 2;
        driver_->pan(*pages.view(), {b.size.width * 0.8, y}, {b.size.width * 0.15, y}, 0.3);
        driver_->drain();
        if (!waitUntil([&] { return shownMid() == mid && pages.view()->isUserInteractionEnabled(); }))
            return ::testing::AssertionFailure() << "the page shows " << shownMid() << ", not " << mid;
        if (!waitUntil([&] { return page()->message()->isRead().value_or(false); }))
            return ::testing::AssertionFailure() << mid << " was not marked read";
        return ::testing::AssertionSuccess();
    };
    auto turnDevice = [&](ui::DeviceOrientation orientation, bool wide) {
        driver_->rotate(orientation);
        driver_->advance(1);
        ASSERT_TRUE(waitForList());
        ASSERT_TRUE(screen->isInFullscreenDisplayMode()) << "the turn left full screen";
        EXPECT_EQ(ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()), wide)
            << "the interface did not turn";
        // The pages fill the turned screen across, and the page the pages.
        const ui::Size host = delegate_->window()->subviews().front()->bounds().size;
        const ui::Size size = pages.view()->bounds().size;
        EXPECT_EQ(size.width, host.width) << "the pages kept their old width";
        EXPECT_EQ(size.width > size.height, wide);
        EXPECT_EQ(page()->view()->bounds().size, size) << "the page kept its old size";
    };
    ASSERT_TRUE(turnTo(reading[2]));
    checkpoint("the first letter full screen");
    ASSERT_NO_FATAL_FAILURE(turnDevice(ui::DeviceOrientation::LandscapeLeft, true));
    checkpoint("full screen turned sideways");
    ASSERT_TRUE(turnTo(reading[1]));
    ASSERT_TRUE(turnTo(reading[0]));
    checkpoint("the last letter full screen, sideways");
    ASSERT_NO_FATAL_FAILURE(turnDevice(ui::DeviceOrientation::Portrait, false));

    // Out of full screen on the last page's letter: a tap on the page
    // brings its toolbar back (a tap on a shown one hides it), and the
    // toolbar's exit button leaves.
    if (page()->toolbarState() != messageview::ZPFullscreenToolbarState::Visible) {
        driver_->tap(*page()->view());
        driver_->drain();
    }
    ASSERT_TRUE(waitUntil([&] {
        return page()->toolbarState() == messageview::ZPFullscreenToolbarState::Visible;
    })) << "a tap on the page did not bring its toolbar";
    ui::Button& exit = page()->exitButton();
    EXPECT_EQ(driver_->tap(exit), &exit) << "the exit button took no tap";
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return !screen->isInFullscreenDisplayMode(); })) << "full screen stayed";
    ASSERT_TRUE(waitUntil([&] {
        auto* shown = messageScreen();
        return shown && shown->message() && shown->message()->mid() == reading[0];
    })) << "the pane does not show the last letter read";
    ASSERT_TRUE(allPushed());
    for (const auto& mid : reading) EXPECT_TRUE(serviceRead(mid)) << mid << " is unread on the service";
    // The folder's count is the service's, as its last check read it: a
    // check the service answered before the last read reached it leaves
    // the count one high until the next one, which a pull brings.
    const auto countsAgree = [&] {
        return serviceUnread(kInboxFolderID) ==
               static_cast<std::size_t>(storeUnread(kInboxFolderID).value_or(-1));
    };
    if (!waitUntil(countsAgree, std::chrono::seconds(5))) ASSERT_TRUE(pullToRefresh());
    EXPECT_TRUE(waitUntil(countsAgree)) << "the service counts " << serviceUnread(kInboxFolderID)
                                        << " unread, the store " << storeUnread(kInboxFolderID).value_or(-1);
    checkpoint("back from full screen", Compare::ScreenStoreAndService);
}

// ---- the drawer's apps ------------------------------------------------------------------------

TEST_F(AppUsersDayTest, DrawersApps) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    // Set once the application started: its launch starts from a clean one.
    auto opener = std::make_shared<ui::RecordingUrlOpener>();
    ui::Application::sharedApplication().setUrlOpener(opener);
    checkpoint("the Inbox", Compare::ScreenStoreAndService);

    // A maker's site whose page the loopback service serves, tapped in the
    // Apps section: the sidebar's browser opens on it, the drawer closed.
    const std::string site = service_->clientConfiguration().makerPagesBaseUrl;
    const std::string page = site + "/browse";
    addAppsSite("Pellam Pages", page);
    ASSERT_TRUE(tapDrawerRow("Pellam Pages"));
    const auto browser = browserOn(page);
    ASSERT_TRUE(browser) << "the site did not open in the sidebar's browser";
    auto& engine = ui::RecordingWebEngine::of(*browser->sidebarWebView());
    ASSERT_EQ(engine.loads.size(), 1u);
    EXPECT_EQ(engine.loads[0].request.url, page);
    engine.finishLoad();
    // The page's link to its help page stays in the browser; its link to a
    // file of this machine goes nowhere, and says so.
    EXPECT_TRUE(engine.navigate(site + "/help", ui::WebViewNavigationType::LinkClicked));
    engine.finishLoad();
    EXPECT_FALSE(engine.navigate("file:///etc/passwd", ui::WebViewNavigationType::LinkClicked));
    driver_->drain();
    ASSERT_TRUE(ui::AlertView::visibleAlert()) << "the tapped link did nothing";
    EXPECT_EQ(ui::AlertView::visibleAlert()->title(), "Can't open this link here.");
    ASSERT_TRUE(driver_->tapAlertButton(0));
    driver_->drain();
    // Back, with the toolbar's button, to the first page.
    ASSERT_TRUE(browser->backButton());
    ASSERT_TRUE(browser->backButton()->isEnabled()) << "no way back to the first page";
    driver_->tap(*browser->backButton());
    driver_->drain();
    engine.finishLoad();
    ASSERT_FALSE(engine.decisions.empty());
    EXPECT_EQ(engine.decisions.back().request.url, page);
    EXPECT_TRUE(engine.decisions.back().allowed) << "the way back was refused";
    for (const auto& d : engine.decisions)
        if (d.allowed)
            EXPECT_EQ(d.request.url.rfind(site + "/", 0), 0u) << d.request.url << " was let through";
    EXPECT_TRUE(opener->opened.empty()) << "the site left the application";
    checkpoint("the maker's page in the sidebar's browser");

    // The browser's three bars open the drawer; the Inbox brings the mail
    // back in the browser's place.
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    ASSERT_TRUE(browser->doneButton());
    driver_->tap(*browser->doneButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return facade.uncoveredSidebar(nullptr, nullptr); })) << "no drawer";
    // The drawer as the user left it, scrolled down to its sites: back to
    // its top, where the folders are.
    facade.sidebarNavigationController().sidebarNavTableView()->setContentOffset({0, 0}, false);
    driver_->drain();
    ASSERT_TRUE(tapDrawerFolder("Inbox"));
    ASSERT_TRUE(waitUntil([&] {
        return facade.slidingViewController()->topViewController() ==
                   coordinator().sidebarTopViewController() &&
               !facade.uncoveredSidebar(nullptr, nullptr);
    })) << "the mail did not come back";
    ASSERT_TRUE(waitForList());
    checkpoint("the Inbox after the browser", Compare::ScreenStoreAndService);

    // Share This App: the sheet offers mail, which opens compose with the
    // app's subject and text, for the user to address.
    const auto sends = service_->requestCount("SendMessage");
    const auto saves = service_->requestCount("SaveMessage");
    const auto drafts = storeRows(kDraftFolderID).size();
    ASSERT_TRUE(tapDrawerRow("Share This App"));
    ASSERT_TRUE(chooseInSheet("Email"));
    auto shared = waitForCompose();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->className(), "ZPPrepopulatedMessageComposeViewController");
    EXPECT_EQ(shared->subjectForSaving(), localized("kShareAppEmailSubjectPhone"));
    EXPECT_EQ(shared->bodyFieldView().bodyText(), localized("kShareAppEmailBodyPhone"));
    EXPECT_TRUE(shared->toTokenView().lozenges().empty());
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << "the user was told mail cannot be sent";
    checkpoint("sharing the app by mail");
    // Given up: cancel asks about the draft (the subject is filled), and
    // Don't Save leaves nothing sent or kept.
    tapBarItem(shared->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(shared->draftActionSheet()) << "cancel asked nothing";
    ASSERT_TRUE(tapText(localized("kDoNotSaveButtonTitle")));
    ASSERT_TRUE(waitForComposeClosed());
    settleEngine();
    EXPECT_EQ(service_->requestCount("SendMessage"), sends);
    EXPECT_EQ(service_->requestCount("SaveMessage"), saves);
    EXPECT_EQ(storeRows(kDraftFolderID).size(), drafts) << "a draft was kept";
    shared.reset();
    checkpoint("the share given up", Compare::ScreenStoreAndService);

    // The footer's Terms: its sheet, and the terms page through the opener.
    ASSERT_TRUE(tapFooterTerms());
    ASSERT_TRUE(chooseInSheet("Terms of Service"));
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://www.example.com/terms"});
    checkpoint("the terms opened");
}

}  // namespace
}  // namespace pellam::test
