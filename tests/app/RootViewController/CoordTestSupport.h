// A phone or a tablet with a key window whose root is the sidebar's sliding
// container, as after start-up, on the test driver's virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace pellam::app::test {

inline ui::DeviceSettings deviceFor(ui::UserInterfaceIdiom idiom) {
    ui::DeviceSettings s;
    s.idiom = idiom;
    return s;
}

// One device for the length of a scope, with the sidebar set up over `top`.
class ShellOnDevice {
  public:
    explicit ShellOnDevice(ui::UserInterfaceIdiom idiom,
                           ui::ViewControllerPtr top = std::make_shared<ui::ViewController>())
        : device_(deviceFor(idiom)) {
        sidebar::ZorvelSidebar::resetSharedManager();
        driver.setFinishesAnimationsAtOnce(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        sidebar::ZorvelSidebar::setupWithMainWindow(window, nullptr, std::move(top),
                                                    std::shared_ptr<sidebar::ZSAnalyticsTracker>{});
        driver.drain();
    }
    ~ShellOnDevice() {
        sidebar::ZorvelSidebar::resetSharedManager();
        window.reset();
        ui::Application::sharedApplication().reset();
    }
    ShellOnDevice(const ShellOnDevice&) = delete;
    ShellOnDevice& operator=(const ShellOnDevice&) = delete;

    ui::ViewController& container() {
        return *sidebar::ZorvelSidebar::sharedManager().slidingViewController();
    }

    pellam::test::TempHome home;

  private:
    ui::ScopedDeviceSettings device_;

  public:
    ui::TestDriver driver;
    std::shared_ptr<ui::Window> window;
};

}  // namespace pellam::app::test
