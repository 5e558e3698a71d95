// The launch picture the client shows while it starts: the launch image of
// the device's kind, filling the screen under the status bar, with its
// spinner.
#include <memory>

#include "Catalogue.h"
#include "app/Splash/ZPStaticSplashViewController.h"

namespace pellam::screens {

namespace {

void buildSplash(ui::Window& window, ui::UserInterfaceIdiom) {
    window.setRootViewController(std::make_shared<app::ZPStaticSplashViewController>());
}

}  // namespace

PELLAM_APP_SCREEN("splash", buildSplash);

}  // namespace pellam::screens
