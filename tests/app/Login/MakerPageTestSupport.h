// What the captcha and forgot-password screen tests share: a phone with a
// key window whose root presents the screen, web views on the recording
// engine (or none, for the real one), the maker's pages at addresses of the
// test's choosing, and a delegate that writes down what the captcha screen
// tells it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Login/ZPMakerPages.h"
#include "app/Login/ZPWebCaptchaViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pellam::app::test {

// Pages on hosts of their own, apart from the shipped ones, so a test that
// passes cannot be reading the shipped values by accident. The portal and
// home pages are written without a path, as a look-alike host
// ("https://m.maker.test.evil.net/") begins with that text.
inline ZPMakerPages testPages() {
    ZPMakerPages pages;
    pages.captchaURL = "https://login.maker.test/unlock?intl=us";
    pages.forgotPasswordURL = "https://login.maker.test/forgot?intl=us";
    pages.mobilePortalURL = "https://m.maker.test";
    pages.homePageURL = "https://www.maker.test";
    pages.cookieDomain = ".maker.test";
    return pages;
}

class RecordingCaptchaDelegate : public ZPCaptchaViewControllerDelegate {
  public:
    void captchaViewControllerDidCancel(ZPWebCaptchaViewController&) override { heard.push_back("cancel"); }
    void captchaViewControllerDidSucceed(ZPWebCaptchaViewController&) override { heard.push_back("succeed"); }
    std::vector<std::string> heard;
};

// With `recordingEngine` false the web views get whatever engine the test
// process set up (the real one in the WebEngine tests).
class MakerPageScreenTest : public ::testing::Test {
  protected:
    explicit MakerPageScreenTest(bool recordingEngine = true) : recordingEngine_(recordingEngine) {}

    void SetUp() override {
        if (recordingEngine_) ui::RecordingWebEngine::install();
        ZPMakerPages::setOverride(pages);
        driver.setFinishesAnimationsAtOnce(true);
        window->setFrame(ui::Screen::mainScreen().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver.advance(1);
        ui::Application::sharedApplication().setUrlOpener(opener);
    }
    void TearDown() override {
        ui::discardAlertsAndActionSheets();
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
        driver.advance(1);
        ui::Application::sharedApplication().setUrlOpener(nullptr);
        window->setHidden(true);
        ZPMakerPages::setOverride(std::nullopt);
        if (recordingEngine_) ui::WebView::setEngineFactory(nullptr);
    }

    // Presents `controller` (in a navigation controller when asked) from the
    // root and lets it appear.
    void present(const ui::ViewControllerPtr& controller, bool inNavigation) {
        ui::ViewControllerPtr shown = controller;
        if (inNavigation) shown = std::make_shared<ui::NavigationController>(controller);
        ASSERT_TRUE(root->presentViewController(shown, false));
        driver.advance(1);
    }
    std::shared_ptr<ZPWebCaptchaViewController> presentCaptcha() {
        auto captcha = std::make_shared<ZPWebCaptchaViewController>();
        captcha->setDelegate(captchaDelegate);
        present(captcha, true);
        return captcha;
    }
    bool tapAlertButton(int index) { return driver.tapAlertButton(index); }

    ZPMakerPages pages = testPages();
    ui::ScopedDeviceSettings device{ui::DeviceSettings{}};
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>();
    ui::ViewControllerPtr root = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
    std::shared_ptr<RecordingCaptchaDelegate> captchaDelegate = std::make_shared<RecordingCaptchaDelegate>();

  private:
    bool recordingEngine_;
};

}  // namespace pellam::app::test
