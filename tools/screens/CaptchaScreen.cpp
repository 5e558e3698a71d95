// The unlock screen of a locked account as the sign-in screen presents it:
// its bar with the cancel button over the service's unlock page. The page
// here is a stand-in the tool carries itself (the tool reaches no service),
// given to the screen as its unlock address; the screen appends its own
// query to that address, which the stand-in's last comment swallows.
#include <memory>
#include <string>

#include "Catalogue.h"
#include "app/Login/ZPMakerPages.h"
#include "app/Login/ZPWebCaptchaViewController.h"
#include "platform/foundation/Encoding.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/NavigationController.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

constexpr const char* kStandInPage =
    "<!DOCTYPE html><html><head><meta name=viewport content='width=device-width'></head>"
    "<body style='font:15px sans-serif;color:#333;margin:20px'>"
    "<h3 style='color:#6a008a'>Unlock your account</h3>"
    "<p>Type the characters you see to unlock alex@pellam.test.</p>"
    "<div style='font:bold 28px monospace;letter-spacing:6px;background:#eee;padding:12px;"
    "text-align:center'>K7 Q2 P</div>"
    "<p><input style='box-sizing:border-box;width:100%;font-size:17px;padding:6px' "
    "placeholder='Characters'></p>"
    "<p><button style='font-size:17px;padding:6px 18px'>Unlock</button></p>"
    "</body></html><!--";

void buildCaptcha(Window& window, UserInterfaceIdiom) {
    discardAlertsAndActionSheets();
    window.setBackgroundColor(Color::white());
    app::ZPMakerPages pages = app::ZPMakerPages::current();
    pages.captchaURL = "data:text/html;charset=utf-8," + percentEncode(kStandInPage);
    app::ZPMakerPages::setOverride(pages);
    auto captcha = std::make_shared<app::ZPWebCaptchaViewController>();
    window.setRootViewController(std::make_shared<NavigationController>(captcha));
    // On screen, so the screen hears that it appears and loads its page.
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
}

}  // namespace

PELLAM_APP_SCREEN("unlock-account", buildCaptcha);

}  // namespace pellam::screens
