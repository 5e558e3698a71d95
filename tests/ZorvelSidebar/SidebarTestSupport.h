// What the container's and the facade's tests share: a phone or tablet with
// a key window on the test driver, a fresh facade and application home, and
// a recorder of the container's notifications that notes what the container
// looked like when each one arrived.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSStatusBar.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace pellam::sidebar::test {

// The address the sidebar's browser was opened on, when a browser is the
// container's top view; none otherwise.
inline std::optional<std::string> browsedURL() {
    const auto& sliding = ZorvelSidebar::sharedManager().slidingViewController();
    const auto browser =
        sliding ? std::dynamic_pointer_cast<ZorvelWebViewController>(sliding->topViewController()) : nullptr;
    return browser ? browser->loadURL() : std::nullopt;
}

// Each notification the container posts, as it arrives.
class NotificationLog {
  public:
    explicit NotificationLog(std::function<std::string()> state = {}) : state_(std::move(state)) {
        for (const char* name :
             {ZSlidingViewUnderLeftWillAppear, ZSlidingViewUnderRightWillAppear, ZSlidingViewTopDidAnchorLeft,
              ZSlidingViewTopDidAnchorRight, ZSlidingViewTopDidReset, ZorvelSidebarCoveredNotification,
              ZSStatusBarTapped, ZorvelSidebarDoneSetupNotification}) {
            tokens_.push_back(
                NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& n) {
                    names.push_back(state_ ? n.name + " " + state_() : n.name);
                }));
        }
    }
    ~NotificationLog() {
        for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
    }
    NotificationLog(const NotificationLog&) = delete;
    NotificationLog& operator=(const NotificationLog&) = delete;

    std::vector<std::string> take() {
        std::vector<std::string> out = std::move(names);
        names.clear();
        return out;
    }

    std::vector<std::string> names;

  private:
    std::function<std::string()> state_;
    std::vector<NotificationCenter::Token> tokens_;
};

class SidebarTest : public ::testing::Test {
  public:
    explicit SidebarTest(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone)
        : device_(settingsFor(idiom)) {
        ZorvelSidebar::resetSharedManager();
        ZSLogger::setLogLevel(0);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
    }
    ~SidebarTest() override {
        ZorvelSidebar::resetSharedManager();
        window.reset();
        ui::Application::sharedApplication().reset();
        ZSLogger::setLogLevel(0);
    }

  private:
    static ui::DeviceSettings settingsFor(ui::UserInterfaceIdiom idiom) {
        ui::DeviceSettings s;
        s.idiom = idiom;
        return s;
    }
    pellam::test::TempHome home_;
    ui::ScopedDeviceSettings device_;

  public:
    // A finger on the window at (startX, y), moved past the pan's
    // hysteresis and then by dx in ten steps, and either held still for a
    // fifth of a second (no speed left) or lifted at once (a fling).
    // `beforeLift` runs just before the finger leaves.
    void dragFinger(double startX, double y, double dx, bool fling,
                    const std::function<void()>& beforeLift = {}) {
        driver.touchDown(*window, {startX, y});
        driver.advance(0.02);
        driver.touchMove(*window, {startX + 12, y});
        for (int i = 1; i <= 10; ++i) {
            driver.advance(0.01);
            driver.touchMove(*window, {startX + 12 + dx * i / 10, y});
        }
        if (!fling) driver.advance(0.2);
        if (beforeLift) beforeLift();
        driver.touchUp(*window, {startX + 12 + dx, y});
    }

    ui::TestDriver driver;
    std::shared_ptr<ui::Window> window;
};

}  // namespace pellam::sidebar::test
