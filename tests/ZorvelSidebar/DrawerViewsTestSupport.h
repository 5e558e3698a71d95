// What the tests of the drawer's own views share: a set-up facade with a
// host that records what it was told and a tracker that records each
// analytics event as "<section> <action> <outcome>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SidebarTestSupport.h"

namespace pellam::sidebar::test {

using Lines = std::vector<std::string>;

class EventRecorder : public ZSAnalyticsTracker {
  public:
    bool startCalled() const override { return true; }
    nlohmann::json configOption(const std::string&) const override { return "7"; }
    void logEventWithSpaceid(std::uint32_t, const std::string& name, const nlohmann::json& params) override {
        events.push_back(params.value("sec", "") + " " + name + " " + params.value("outcm", ""));
    }
    Lines take() { return std::exchange(events, {}); }
    Lines events;
};

// Answers sign-in and sign-out, unless told it is a host that does not.
class RecordingHost : public ZorvelSidebarDelegate {
  public:
    ZSAnswered zorvelSidebarLoginTapped(ZorvelSidebar& sidebar) override { return note("login", sidebar); }
    ZSAnswered zorvelSidebarLogoutTapped(ZorvelSidebar& sidebar) override { return note("logout", sidebar); }
    Lines take() { return std::exchange(calls, {}); }

    bool answers = true;
    Lines calls;

  private:
    ZSAnswered note(const char* what, ZorvelSidebar& sidebar) {
        if (!answers) return std::nullopt;
        calls.push_back(&sidebar == &ZorvelSidebar::sharedManager() ? what : "wrong facade");
        return kZSAnswered;
    }
};

class DrawerViewsTest : public SidebarTest {
  public:
    DrawerViewsTest() {
        ZorvelSidebar::setupWithMainWindow(window, &host, std::make_shared<ui::ViewController>(), tracker);
        driver.drain();
    }
    ZorvelSidebarNavigationController& handle() {
        return ZorvelSidebar::sharedManager().sidebarNavigationController();
    }
    // Puts a view on screen at the window's top left, above the container.
    void show(const ui::ViewPtr& view) {
        window->addSubview(view);
        driver.drain();
    }

    RecordingHost host;
    std::shared_ptr<EventRecorder> tracker = std::make_shared<EventRecorder>();
};

}  // namespace pellam::sidebar::test
