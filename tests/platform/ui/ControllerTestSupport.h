// Helpers for the view controller tests: a controller that writes every
// life-cycle, containment and rotation call into a shared log, and a
// fixture with a phone (or tablet) and a key window on the test driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarAppearance.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pellam::ui::test {

using Names = std::vector<std::string>;

// These short names become part of the log lines, so the expectations of the tests depend on their
// exact spelling. A value outside the enumerators gives "?".
inline std::string orientationName(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::Portrait:
            return "portrait";
        case InterfaceOrientation::PortraitUpsideDown:
            return "upsideDown";
        case InterfaceOrientation::LandscapeLeft:
            return "landscapeLeft";
        case InterfaceOrientation::LandscapeRight:
            return "landscapeRight";
    }
    return "?";
}

// What a logging controller writes for a controller (null: "null").
inline std::string controllerName(const ViewController* c);

// Writes "<name>.<call>" for each call; the animated flag as "(1)" or "(0)".
// Layout calls are written only when asked for, since layout runs often.
template <typename Base = ViewController>
class Logging : public Base {
  public:
    // The name and the log come first and the remaining arguments go to the constructor of Base.
    // In name(std::move(name)) the inner name is the parameter, which hides the member. The log is
    // held by reference and must outlive the controller.
    template <typename... Args>
    Logging(std::string name, Names& log, Args&&... args)
        : Base(std::forward<Args>(args)...), name(std::move(name)), log_(log) {}

    std::string name;
    bool logsLayout = false;
    // The rotation answers.
    bool autorotates = true;
    // A mask of orientations, unlike turnsTo, which answers yes or no whichever orientation is
    // asked about.
    unsigned supported = InterfaceOrientationMaskAll;
    bool turnsTo = true;

    void viewWillLayoutSubviews() override {
        if (logsLayout) write("viewWillLayoutSubviews");
    }
    void viewDidLayoutSubviews() override {
        if (logsLayout) write("viewDidLayoutSubviews");
    }
    // Writes before answering, as the two questions below do, so the log shows that a question was
    // asked even when the answer is no.
    bool shouldAutorotate() override {
        write("shouldAutorotate");
        return autorotates;
    }
    unsigned supportedInterfaceOrientations() override {
        write("supportedInterfaceOrientations");
        return supported;
    }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override {
        write("shouldAutorotateTo(" + orientationName(o) + ")");
        return turnsTo;
    }
    // Keeps three characters of the duration: 0.3 becomes "0.300000" and then "0.3". This cuts and
    // does not round, so 0.35 would also read "0.3". The part after "was" is the orientation the
    // controller still reports when the call arrives.
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) override {
        write("willRotate(" + orientationName(o) + ", " + std::to_string(duration).substr(0, 3) + ", was " +
              orientationName(this->interfaceOrientation()) + ")");
    }
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double) override {
        write("willAnimateRotation(" + orientationName(o) + ")");
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation o) override {
        write("didRotateFrom(" + orientationName(o) + ")");
    }
    void willMoveToParentViewController(ViewController* p) override {
        write("willMoveTo(" + controllerName(p) + ")");
    }
    void didMoveToParentViewController(ViewController* p) override {
        write("didMoveTo(" + controllerName(p) + ")");
    }

  public:
    // Like the other overrides here, these replace the versions in Base and do not call them, so
    // whatever Base does in these calls does not run for a logging controller.
    void viewDidLoad() override { write("viewDidLoad"); }
    void viewWillAppear(bool animated) override { write("viewWillAppear", animated); }
    void viewDidAppear(bool animated) override { write("viewDidAppear", animated); }
    void viewWillDisappear(bool animated) override { write("viewWillDisappear", animated); }
    void viewDidDisappear(bool animated) override { write("viewDidDisappear", animated); }

  private:
    void write(const std::string& call) { log_.push_back(name + "." + call); }
    // Adds the flag and passes the text on, so an animated call on a controller named "a" reads
    // "a.viewWillAppear(1)".
    void write(const std::string& call, bool animated) { write(call + (animated ? "(1)" : "(0)")); }
    Names& log_;
};

using LoggingController = Logging<ViewController>;
using LoggingNavigation = Logging<NavigationController>;

// Declared ahead of Logging, whose methods call it, and defined here, where both aliases exist. It
// needs two casts because the two instantiations are unrelated types: a LoggingNavigation is not a
// LoggingController. Any other controller is written by its class name.
inline std::string controllerName(const ViewController* c) {
    if (!c) return "null";
    if (auto* l = dynamic_cast<const LoggingController*>(c)) return l->name;
    if (auto* n = dynamic_cast<const LoggingNavigation*>(c)) return n->name;
    return c->className();
}

// Writes what a navigation controller tells its delegate.
class LoggingNavigationDelegate : public NavigationControllerDelegate {
  public:
    // Given the same log as the controllers, it shows where the delegate calls fall among the
    // life-cycle calls.
    explicit LoggingNavigationDelegate(Names& log) : log_(log) {}
    void willShowViewController(NavigationController&, ViewController& c, bool animated) override {
        log_.push_back("delegate.willShow(" + controllerName(&c) + (animated ? ", 1)" : ", 0)"));
    }
    void didShowViewController(NavigationController&, ViewController& c, bool animated) override {
        log_.push_back("delegate.didShow(" + controllerName(&c) + (animated ? ", 1)" : ", 0)"));
    }

  private:
    Names& log_;
};

// Members are built in the order log, device_, driver, window. The device settings are thus in
// place before the body reads the screen bounds for the window. Destruction runs backwards, so the
// log goes last and controllers released with the window can still write to it.
class ControllerTest : public ::testing::Test {
  public:
    explicit ControllerTest(UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone)
        : device_(settingsFor(idiom)) {
        window = std::make_shared<Window>(Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
    }
    ~ControllerTest() override {
        // The fixture gives up its window first, before the bar appearance and the shared
        // application are reset for the next test.
        window.reset();
        resetBarAppearance();
        Application::sharedApplication().reset();
    }

    // The controller writes to the fixture's log and must not outlive the fixture.
    std::shared_ptr<LoggingController> controller(const std::string& name) {
        return std::make_shared<LoggingController>(name, log);
    }
    // A completion that writes itself into the log.
    std::function<void()> completion(const std::string& name) {
        // Copies the name but captures the fixture by pointer, so the completion must run while
        // the test is alive.
        return [this, name] { log.push_back(name); };
    }
    // The log since the last call, and a fresh start.
    Names take() {
        Names out = std::move(log);
        // A vector that has been moved from is valid but its contents are unspecified; clearing it
        // guarantees the fresh start.
        log.clear();
        return out;
    }

    Names log;

  private:
    // Static because it runs in the initializer list, before the fixture's members are all built.
    static DeviceSettings settingsFor(UserInterfaceIdiom idiom) {
        DeviceSettings s;
        s.idiom = idiom;
        return s;
    }
    ScopedDeviceSettings device_;

  public:
    TestDriver driver;
    std::shared_ptr<Window> window;
};

// Readable logs in failures.
inline std::string joined(const Names& names) {
    // Starts a new line before each entry, so the list stands apart from the text in front of it;
    // an empty log gives an empty string.
    std::string out;
    for (const auto& n : names) out += "\n    " + n;
    return out;
}

}  // namespace pellam::ui::test
