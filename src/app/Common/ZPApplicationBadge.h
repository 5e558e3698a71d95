// Carries the Inbox badge that the badge updater keeps to the application
// object, which shows it where the platform shows a badge (the window's
// title on a desktop). Every number set from now on reaches the
// application on the main queue, in the order it was set.
#pragma once

namespace pellam::app {

struct ZPApplicationBadge {
    // Once per process (later calls do nothing); start-up calls it before
    // anything sets the badge. The application starts with the updater's
    // number now.
    static void showBadgeNumbersOnApplication();
};

}  // namespace pellam::app
