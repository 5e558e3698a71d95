// Full-screen reading on a tablet: a message of the message screens' Inbox
// read over the whole window, with the floating toolbar as it comes in,
// with the paging cues a first stay shows, and as it reads once both have
// gone.
#include <cstdio>

#include "Catalogue.h"
#include "MessageScreens.h"
#include "ScreenStore.h"
#include "app/Common/ZPFeatureFlag.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;
using messageview::ZPFullscreenMessageDetailViewController;

struct Look {
    const char* key;
    bool toolbar;
    bool cues;
};

BuildScreen fullscreen(Look look) {
    return [look](Window& window, UserInterfaceIdiom idiom) {
        auto* screen = openMessageScreen(window, idiom, look.key);
        if (!screen) return;
        settleMessageScreen(window);
        auto& flags = app::ZPFeatureFlag::sharedInstance();
        flags.enableFeature(app::ZPFeatureFullScreenReading);
        flags.setFeatureFlagCueShown(look.cues ? 0 : 1);
        screen->enterFullscreenDisplayMode();
        settleMessageScreen(window);
        auto page = screen->fullscreenViewControllerStrongReference();
        if (!page) {
            screenFault("full screen did not open\n");
            return;
        }
        if (!look.toolbar) {
            page->hideMessageToolbar();
            settleMessageScreen(window);
        }
        drainAll(window);
        stopAnimations(window);
    };
}

}  // namespace

PELLAM_APP_TABLET_SCREEN("fullscreen-toolbar", fullscreen({"recipients", true, false}));
PELLAM_APP_TABLET_SCREEN("fullscreen-cues", fullscreen({"html", false, true}));
PELLAM_APP_TABLET_SCREEN("fullscreen-reading", fullscreen({"plain", false, false}));
PELLAM_APP_TABLET_SCREEN("fullscreen-attachments", fullscreen({"attachments", true, false}));

}  // namespace pellam::screens
