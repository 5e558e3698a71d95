#include "app/ZPTrackingScreen.h"

#include <optional>

#include "mobile_instrumentation/ZI13N.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

int trackingOrientation(ui::InterfaceOrientation orientation) {
    return ui::isLandscape(orientation) ? 1 : 0;
}

std::pair<int, int> trackingScreenPixels() {
    PELLAM_UI_CHECK_MAIN("the screen's pixels");
    const auto& screen = ui::Screen::mainScreen();
    const ui::Size points = screen.bounds().size;
    return {static_cast<int>(points.width * screen.scale()),
            static_cast<int>(points.height * screen.scale())};
}

void shareScreenWithTracking(instrumentation::ZI13N& zi13n) {
    PELLAM_UI_CHECK_MAIN("the tracking's screen");
    // The instance logs from any thread, where the ui model may not be
    // read: it gets values, and a new one at each turn.
    zi13n.setScreenPixels(trackingScreenPixels());
    zi13n.setDeviceOrientation(
        trackingOrientation(ui::Application::sharedApplication().statusBarOrientation()));
    // One observer for the process, as there is one instance.
    static std::optional<NotificationCenter::Token> observer;
    auto& center = NotificationCenter::defaultCenter();
    if (observer) center.removeObserver(*observer);
    observer = center.addObserver(
        ui::kApplicationDidChangeStatusBarOrientationNotification, nullptr, [&zi13n](const Notification&) {
            zi13n.setDeviceOrientation(
                trackingOrientation(ui::Application::sharedApplication().statusBarOrientation()));
        });
}

}  // namespace pellam::app
