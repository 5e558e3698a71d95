// The badge updater's number reaches the application on the main queue,
// from whichever thread set it, last one winning.
#include <gtest/gtest.h>

#include <thread>

#include "app/Common/ZPApplicationBadge.h"
#include "app/services/ZPBadgeNumberUpdater.h"
#include "platform/ui/Application.h"
#include "platform/ui/TestDriver.h"

namespace pellam::app {
namespace {

TEST(ZPApplicationBadge, NumbersSetAnywhereReachTheApplicationOnTheMainQueueInOrder) {
    ui::TestDriver driver;
    auto& application = ui::Application::sharedApplication();
    ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(3);
    application.setApplicationIconBadgeNumber(0);

    ZPApplicationBadge::showBadgeNumbersOnApplication();
    ZPApplicationBadge::showBadgeNumbersOnApplication();  // a second call adds no second observer
    driver.drain();
    EXPECT_EQ(application.applicationIconBadgeNumber(), 3) << "starts with the updater's number";

    std::thread worker([] {
        ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(7);
        ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(9);
    });
    worker.join();
    EXPECT_EQ(application.applicationIconBadgeNumber(), 3) << "only the main queue sets it";
    std::vector<int> seen;
    application.setBadgeNumberChanged([&](int n) { seen.push_back(n); });
    driver.drain();
    application.setBadgeNumberChanged({});
    EXPECT_EQ(application.applicationIconBadgeNumber(), 9);
    EXPECT_EQ(seen.back(), 9);
    EXPECT_EQ(seen.front(), 7) << "in the order they were set";

    // Sign-out clears it.
    ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(0);
    driver.drain();
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
}

}  // namespace
}  // namespace pellam::app
