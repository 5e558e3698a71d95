// The sign-in screen as start-up shows it: empty, filled in, with the
// message of a failed sign-in, and with the keyboard up (the keyboard drawn
// as a plain grey panel where the device would show it, since this
// platform has none of its own). A phone stays upright when held sideways,
// as the screen allows it only that way. Everything is shown where it
// settles, without animation.
#include <functional>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "app/Login/ZPLoginViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Transaction.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

// Nobody signs in here: a session manager whose keychain is memory keeps
// the tool away from the desktop's.
session::SessionManager& sessionManager() {
    static auto manager = session::ZSMSessionManager::createWithAccountInfoRepository(
        std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(
            std::make_shared<keychain::InMemoryKeychain>()));
    return *manager;
}

void settle(View& view) {
    view.layer().removeAllAnimations();
    for (const auto& child : view.subviews()) settle(*child);
}

std::shared_ptr<app::ZPLoginViewController> showSignIn(Window& window) {
    discardAlertsAndActionSheets();
    Keyboard::sharedKeyboard().reset();
    app::ZPLoginViewController::Environment environment;
    environment.sessionManager = &sessionManager();
    environment.logEvent = [](const std::string&, std::uint32_t) {};
    environment.logScreenView = [](std::uint32_t) {};
    environment.sendDeviceEvent = [](const std::string&) {};
    auto screen = app::ZPLoginViewController::create({}, std::move(environment));
    window.setRootViewController(screen);
    // On screen, so the screen hears that it appears, as it does when start-up
    // shows it.
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    settle(window);
    return screen;
}

void fill(app::ZPLoginViewController& screen) {
    screen.usernameField().setText("alex@pellam.test");
    screen.passwordField().setText("secret");
    screen.textDidChange();
}

// The alert's window is a window of its own; its views are brought over
// the screen's, as the alert screens do.
void showFailure(Window& window, app::ZPLoginViewController& screen) {
    Transaction::begin();
    Transaction::setDisableActions(true);
    screen.setupLoginFailAlertViewWithMessageOnly(
        Bundle::main().localizedString("kZPLoginErrorMessageInvalidCredentials"));
    screen.loginFailAlertView()->show();
    Transaction::commit();
    if (View* alertWindow = screen.loginFailAlertView()->window()) {
        const auto views = alertWindow->subviews();
        for (const auto& v : views) window.addSubview(v);
    }
}

// The panel goes where the keyboard is each time it shows, so it stays
// under the keyboard when the interface turns and the keyboard comes back
// along the new bottom edge.
void showKeyboard(Window& window, app::ZPLoginViewController& screen) {
    static NotificationCenter::Token following = 0;
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    if (following) centre.removeObserver(following);
    screen.usernameField().becomeFirstResponder();
    settle(window);
    auto panel = std::make_shared<View>(Keyboard::sharedKeyboard().frame());
    panel->setBackgroundColor(Color::rgba8(0xd1, 0xd4, 0xdb));
    panel->setUserInteractionEnabled(false);
    window.addSubview(panel);
    following = centre.addObserver(kKeyboardDidShowNotification, nullptr,
                                   [weak = std::weak_ptr<View>(panel)](const Notification&) {
                                       if (auto shown = weak.lock())
                                           shown->setFrame(Keyboard::sharedKeyboard().frame());
                                   });
}

void registerState(const char* name, std::function<void(Window&, app::ZPLoginViewController&)> state) {
    ScreenRegistrar(
        name,
        [state](Window& window, UserInterfaceIdiom) {
            auto screen = showSignIn(window);
            if (state) state(window, *screen);
        },
        true);
}

const bool kRegistered = [] {
    registerState("sign-in", nullptr);
    registerState("sign-in-filled", [](Window&, app::ZPLoginViewController& screen) { fill(screen); });
    registerState("sign-in-error", [](Window& window, app::ZPLoginViewController& screen) {
        fill(screen);
        showFailure(window, screen);
    });
    registerState("sign-in-keyboard",
                  [](Window& window, app::ZPLoginViewController& screen) { showKeyboard(window, screen); });
    return true;
}();

}  // namespace

}  // namespace pellam::screens
