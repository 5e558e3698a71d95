// What the alert and action-sheet tests share: a screen with a key window,
// a delegate that writes down what it hears, and taps on buttons by index.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"

namespace pellam::ui::test {

using Lines = std::vector<std::string>;

class RecordingDelegate : public AlertViewDelegate, public ActionSheetDelegate {
  public:
    void clickedButtonAtIndex(AlertView& a, int i) override { add("clicked", a.tag(), i); }
    void willDismissWithButtonIndex(AlertView& a, int i) override { add("willDismiss", a.tag(), i); }
    void didDismissWithButtonIndex(AlertView& a, int i) override { add("didDismiss", a.tag(), i); }
    void clickedButtonAtIndex(ActionSheet& s, int i) override { add("clicked", s.tag(), i); }
    void willDismissWithButtonIndex(ActionSheet& s, int i) override { add("willDismiss", s.tag(), i); }
    void didDismissWithButtonIndex(ActionSheet& s, int i) override { add("didDismiss", s.tag(), i); }

    // What was heard since the last call: "clicked 1" (with "#tag " before
    // it when the view has a tag).
    Lines heard() { return std::exchange(*log_, {}); }
    // Where it writes; it outlives the delegate, so others can write there
    // too.
    const std::shared_ptr<Lines>& log() const { return log_; }

  private:
    void add(const char* what, int tag, int index) {
        std::string line;
        if (tag) line.append("#").append(std::to_string(tag)).append(" ");
        line.append(what).append(" ").append(std::to_string(index));
        log_->push_back(std::move(line));
    }
    std::shared_ptr<Lines> log_ = std::make_shared<Lines>();
};

struct AlertScreen {
    explicit AlertScreen(UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone)
        : device([idiom] {
              DeviceSettings s;
              s.idiom = idiom;
              return s;
          }()) {
        window->setFrame(Screen::mainScreen().bounds());
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
    }

    // A tap on the button that shows `index` of an alert or sheet on
    // screen, once its animation is over; false when no button shows it or
    // the tap did not reach it.
    bool tapButton(AlertBase& view, int index) {
        driver.advance(1);
        Button* button = view.buttonForIndex(index);
        if (!button) return false;
        return driver.tap(*button) == button;
    }

    ScopedDeviceSettings device;
    TestDriver driver;
    WindowPtr window = std::make_shared<Window>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace pellam::ui::test
