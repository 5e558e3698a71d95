// The settings screen and the pages it opens (notifications, signature,
// about, report a problem pushed from settings), and report a problem as
// the sidebar's Send Feedback shows it, as the root of its container.
// Nobody is signed in here, so the switches show what a new account shows.
#include <functional>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "app/Settings/ZPNotificationsViewController.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Settings/ZPSettingsViewController.h"
#include "app/ZPAboutViewController.h"
#include "app/ZPSignatureViewController.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;
using MakePage = std::function<ViewControllerPtr()>;

void settle(View& view) {
    view.layer().removeAllAnimations();
    for (const auto& child : view.subviews()) settle(*child);
}

// `page` pushed over the settings screen, or the settings screen itself
// when there is none; with `root`, `page` is the container's root instead.
void show(Window& window, const MakePage& page, bool root) {
    discardAlertsAndActionSheets();
    Keyboard::sharedKeyboard().reset();
    window.setBackgroundColor(Color::white());
    std::shared_ptr<NavigationController> container;
    if (root) {
        container = std::make_shared<NavigationController>(page());
    } else {
        container = std::make_shared<NavigationController>(std::make_shared<app::ZPSettingsViewController>());
        if (page) container->pushViewController(page(), false);
    }
    window.setRootViewController(container);
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    settle(window);
}

void registerPage(const char* name, MakePage page, bool root = false) {
    ScreenRegistrar(
        name, [page, root](Window& window, UserInterfaceIdiom) { show(window, page, root); }, true);
}

const bool kRegistered = [] {
    registerPage("settings", nullptr);
    registerPage("settings-notifications",
                 [] { return std::make_shared<app::ZPNotificationsViewController>(); });
    registerPage("settings-signature", [] { return std::make_shared<app::ZPSignatureViewController>(); });
    registerPage("settings-about", [] { return std::make_shared<app::ZPAboutMailViewController>(); });
    registerPage("settings-report-problem",
                 [] { return std::make_shared<app::ZPReportProblemViewController>(); });
    registerPage(
        "send-feedback", [] { return std::make_shared<app::ZPReportProblemViewController>(); }, true);
    return true;
}();

}  // namespace

}  // namespace pellam::screens
