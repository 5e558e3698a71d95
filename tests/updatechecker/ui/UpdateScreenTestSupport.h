// What the update screens' tests share: a phone or a tablet with a key
// window on the test driver, a fresh application home (the manager's
// defaults), the fixed text measurer, recording web views, and a manager
// for a running build of the test's choosing that never reaches the
// network by itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"
#include "updatechecker/BWTolvekManager.h"

namespace pellam::updatechecker::test {

inline ui::DeviceSettings deviceFor(ui::UserInterfaceIdiom idiom) {
    ui::DeviceSettings settings;
    settings.idiom = idiom;
    return settings;
}

class UpdateScreenTest : public ::testing::Test {
  protected:
    explicit UpdateScreenTest(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone)
        : device_(deviceFor(idiom)) {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        ui::RecordingWebEngine::install();
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
    }
    ~UpdateScreenTest() override {
        window.reset();
        manager.reset();
        ui::Application::sharedApplication().reset();
        ui::WebView::setEngineFactory(nullptr);
        ui::TextMeasurer::setCurrent(nullptr);
    }

    // A manager for the running build `version`, with no update server set
    // (so it checks nothing by itself).
    BWTolvekManager& makeManager(const std::string& version = "2", bool appStore = false) {
        BWTolvekEnvironment environment;
        environment.appStoreEnvironment = appStore;
        environment.bundleIdentifier = "com.pellam.Pellam";
        environment.bundleVersion = version;
        environment.shortVersion = "1." + version;
        environment.bundleName = "Pellam";
        environment.systemVersion = "6.1";
        environment.devicePlatform = "x86_64";
        environment.preferredLocalization = "en";
        environment.reachability = std::make_shared<net::ManualReachabilitySource>();
        // A screen of the old manager goes first: it tells its manager when
        // it leaves, as the shared manager of an application outlives it.
        if (window && window->rootViewController()) {
            window->setRootViewController(nullptr);
            driver.drain();
        }
        manager.reset();
        manager = std::make_unique<BWTolvekManager>(std::move(environment));
        return *manager;
    }

    pellam::test::TempHome home;
    ui::ScopedDeviceSettings device_;
    ui::TestDriver driver;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<BWTolvekManager> manager;
};

}  // namespace pellam::updatechecker::test
