// A long session in one window, on the phone and on the tablet: the drawer,
// a folder switch, a pull, a row swiped open and starred or unstarred from
// its panel, round after round. Every round replaces the list's rows and
// makes and lets go of the panel's views while the window draws; on Qt's
// threaded render loop (PELLAM_RENDERER=threaded) the render thread is still
// drawing one frame while the next round's changes are made. The screen,
// the store and the service must agree at the end.
#include <cstdlib>
#include <string>

#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/Button.h"

namespace pellam::test {
namespace {

// PELLAM_STRESS_ROUNDS says how many rounds when set (a sanitizer's run,
// many times slower, takes fewer); 200 otherwise.
int rounds() {
    if (const char* set = std::getenv("PELLAM_STRESS_ROUNDS")) {
        const int n = std::atoi(set);
        if (n > 0) return n;
    }
    return 200;
}

// Whether a button of the open panel is there for the user to tap.
bool offered(const std::shared_ptr<ui::Button>& button) {
    return button && button->window() && !button->isHidden() && button->alpha() >= 0.01;
}

class AppStressTest : public AppScenarioTest, public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {};

TEST_P(AppStressTest, RoundsOfDrawerFolderSwitchPullSwipeAndStarKeepTheWindowSound) {
    deliverOnService(kInboxFolderID, 12, "Stress");
    deliverOnService("Receipts", 12, "Kept");
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    const struct {
        const char* name;
        std::string fid;
    } folders[] = {{"Receipts", "Receipts"}, {"Inbox", kInboxFolderID}};
    const int total = rounds();
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1) + " of " + std::to_string(total));
        const auto& folder = folders[round % 2];
        ASSERT_TRUE(showFolder(folder.name, folder.fid));
        ASSERT_TRUE(pullToRefresh());
        const int row = round % 3;
        ASSERT_TRUE(swipeOpen(row));
        auto& swipe = list().sideSwipeController();
        const auto& panel = swipe.sideSwipeToolbarUtility();
        const auto& star = offered(panel.starButton()) ? panel.starButton() : panel.unstarButton();
        ASSERT_TRUE(offered(star)) << "the panel offers neither star nor unstar";
        driver_->tap(*star);
        driver_->drain();
        ASSERT_TRUE(waitUntil([&] {
            return swipe.swipeManager().sideSwipeState() == ZPSideSwipeState::Idle;
        })) << "the panel stayed open after the star";
        if (round % 25 == 24) checkpoint("round " + std::to_string(round + 1));
    }
    ASSERT_TRUE(allPushed());
    checkpoint("after every round", Compare::ScreenStoreAndService);
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppStressTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         [](const auto& info) {
                             return info.param == ui::UserInterfaceIdiom::Pad ? std::string("Tablet")
                                                                              : std::string("Phone");
                         });

}  // namespace
}  // namespace pellam::test
