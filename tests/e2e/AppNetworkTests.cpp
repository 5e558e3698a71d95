// The application when the network goes and comes back, and when the
// session's cookies run out: what the user sees, what the store keeps and
// what reaches the service afterwards.
#include <algorithm>

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "MessageList/ZPMessageListCell.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "e2e/AppScenario.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"

namespace pellam::test {
namespace {

class AppNetworkTest : public AppScenarioTest {
  protected:
    // The no-connection overlays in the window, fading ones too (a fading
    // view's alpha is already its end value, 0, while the user still sees it).
    int noConnectionOverlays() {
        const std::string noConnection = localized(app::kNoNetworkOverlayMessageKey);
        int found = 0;
        std::function<void(ui::View&)> visit = [&](ui::View& view) {
            if (auto* overlay = dynamic_cast<app::ZPActivityIndicatorOverlay*>(&view);
                overlay && overlay->updatingLabel().text() == noConnection)
                ++found;
            for (const auto& sub : view.subviews()) visit(*sub);
        };
        visit(*delegate_->window());
        return found;
    }
};

TEST_F(AppNetworkTest, WithoutTheNetworkTriageStaysLocalTheOverlayShowsOnceAndEverythingGoesWhenItReturns) {
    deliverOnService(kInboxFolderID, 6, "Offline");
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    checkpoint("the Inbox", Compare::ScreenStoreAndService);
    auto& shown = list();

    // The network goes: the interface is down and the service's port refuses.
    network_->setStatus(net::NetworkStatus::NotReachable);
    service_->refuseConnections();
    const auto requestsBefore = service_->requests().size();

    // A row trashed from its panel and one starred from edit mode: both at once on screen.
    const auto trashed = rowsOnScreen().at(0);
    ASSERT_TRUE(swipeOpen(0));
    driver_->tap(*shown.sideSwipeController().sideSwipeToolbarUtility().trashButton());
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = rowsOnScreen();
        return std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.mid == trashed.mid; });
    })) << "the trashed row stayed while offline";
    ASSERT_TRUE(waitUntil([&] {
        driver_->advance(0.1);
        return shown.sideSwipeController().swipeManager().sideSwipeState() == ZPSideSwipeState::Idle;
    }));
    const auto starred = rowsOnScreen().at(0);
    auto* cell = dynamic_cast<ZPMessageListCell*>(shown.tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    driver_->tap(cell->selectButton());
    tapBarItem(shown.messageListToolbarButtons().starButton());
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = storedMessage(starred.mid);
        return stored && stored->flagged;
    })) << "the star did not reach the store while offline";
    // The person waits for the star to show and for the push it started to
    // give up (it spends one of the change's tries): the list may load the
    // row again while these settle, and a row loaded again while a finger
    // rests on it does not take the tap (as with any table).
    ASSERT_TRUE(waitUntil([&] {
        auto* shownCell = dynamic_cast<ZPMessageListCell*>(shown.tableView().cellForRowAtIndexPath({0, 0}));
        return shownCell && !shownCell->flaggedButton().isHidden();
    })) << "the star does not show";
    ASSERT_TRUE(waitUntil([&] {
        return inFreshContext([&](const ContextPtr& context) {
            auto pending = context->fetch(pendingRequest());
            if (!pending) return false;
            for (const auto& change : *pending)
                if (change->stringValue("mid") == starred.mid)
                    return change->integerValue("ttl").value_or(0) <
                           mailprocessing::kZPLocallyModifiedMessageTTL;
            return false;
        });
    })) << "the star's push did not end while offline";
    driver_->drain();
    // Unchecked again (the starred row drawn anew), the list leaves edit mode.
    driver_->advance(kSettleSeconds);
    cell = dynamic_cast<ZPMessageListCell*>(shown.tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    driver_->tap(cell->selectButton());
    driver_->drain();
    ASSERT_FALSE(shown.isCurrentlyEditing());
    EXPECT_EQ(storedMessage(trashed.mid).value_or(StoredMessage{}).fid, "Trash");
    EXPECT_GE(pendingChanges(), 2u) << "offline changes were not kept to push";
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << "an alert for offline triage: " << *alertMessage();
    checkpoint("triage while offline");

    // A pull says there is no connection, once, and goes away by itself.
    driver_->setFinishesAnimationsAtOnce(false);
    pull();
    ASSERT_TRUE(waitUntil([&] { return noConnectionOverlays() > 0; }))
        << "no overlay said there is no connection";
    EXPECT_EQ(noConnectionOverlays(), 1) << "the overlay shows more than once";
    checkpoint("the no-connection overlay");
    driver_->advance(app::ZPActivityIndicatorOverlay::kNoNetworkFadeDelay +
                     app::ZPActivityIndicatorOverlay::kNoNetworkFadeDuration + 0.5);
    EXPECT_EQ(noConnectionOverlays(), 0) << "the overlay stayed";
    EXPECT_FALSE(shown.isActivityIndicatorShown()) << "a spinner kept turning offline";
    driver_->setFinishesAnimationsAtOnce(true);
    // Nothing of this reached the service.
    EXPECT_EQ(service_->requests().size(), requestsBefore);
    EXPECT_GE(pendingChanges(), 2u);

    // The network returns: everything kept is pushed without the user doing anything.
    service_->acceptConnections();
    network_->setStatus(net::NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(waitUntil([&] { return pendingChanges() == 0; }, std::chrono::seconds(60)))
        << pendingChanges() << " changes never left";
    ASSERT_TRUE(pullToRefresh());
    checkpoint("online again", Compare::ScreenStoreAndService);
    EXPECT_TRUE(serviceStarredBySubject("Trash", trashed.subject).has_value())
        << "the trashed row is not in the service's Trash";
    EXPECT_EQ(serviceStarredBySubject(kInboxFolderID, starred.subject), std::optional<bool>(true))
        << "the star was lost";
}

TEST_F(AppNetworkTest, ExpiredCookiesAreRefreshedUnseenAndAFailedRefreshSignsOutOnce) {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    const auto refreshesBefore = service_->requestCount("pwtoken_login");

    // The cookies run out: the next call refreshes them once and goes again.
    service_->expireCookies();
    const auto fresh = deliverOnService(kInboxFolderID, 1, "After the refresh");
    ASSERT_TRUE(pullToRefresh());
    EXPECT_EQ(service_->requestCount("pwtoken_login"), refreshesBefore + 1) << "not exactly one refresh";
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << "the user was told: " << *alertMessage();
    EXPECT_FALSE(presented()) << "a screen came up over the list";
    checkpoint("the Inbox after an unseen refresh", Compare::ScreenStoreAndService);
    ASSERT_FALSE(rowsOnScreen().empty());
    EXPECT_EQ(rowsOnScreen().front().mid, fresh.front());

    // The refresh itself is refused: the user is signed out to the sign-in screen, once.
    const auto signOutsBefore = std::count(signedInUsers_.begin(), signedInUsers_.end(), std::nullopt);
    service_->expireCookies();
    service_->revokeTokens();
    pull();
    ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }))
        << "no sign-in screen after the refused refresh";
    ASSERT_TRUE(
        waitUntil([&] { return screen()->appearState() == ui::ViewController::AppearState::Appeared; }));
    settleEngine();
    driver_->drain();
    EXPECT_FALSE(delegate_->currentAccount());
    EXPECT_EQ(std::count(signedInUsers_.begin(), signedInUsers_.end(), std::nullopt), signOutsBefore + 1)
        << "not signed out exactly once";
    EXPECT_FALSE(list().isActivityIndicatorShown()) << "the list's spinner kept turning behind the sign-in";
    checkpoint("signed out to the sign-in screen");

    // And the user signs in again to their mail.
    dismissAlert();
    ASSERT_TRUE(signInThroughTheScreen(kPassword));
    ASSERT_TRUE(waitForInbox());
    checkpoint("signed in again", Compare::ScreenStoreAndService);
}

}  // namespace
}  // namespace pellam::test
