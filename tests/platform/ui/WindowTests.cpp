/*
 * Checks how windows take the key, stack by level, answer hit tests, convert points and host a
 * root controller's view. Windows made here show up in the one shared Application, so tests read
 * results from it as well as from the windows, and the fixture resets it afterwards. The named
 * windows, views and controllers append to a log in call order, which tests compare entry by
 * entry. That log is held by reference and has to outlive whatever writes to it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;

// A window that writes when it gains and loses the key.
class NamedWindow : public Window {
  public:
    // The name inside std::move is the parameter, which hides the member. The Names passed in must
    // outlive the window, since later key changes write through the reference.
    NamedWindow(std::string name, Names& log, const Rect& frame)
        : Window(frame), name(std::move(name)), log_(log) {}
    void becomeKeyWindow() override { log_.push_back(name + ".becomeKey"); }
    void resignKeyWindow() override { log_.push_back(name + ".resignKey"); }
    std::string name;

  private:
    Names& log_;
};

// TearDown runs after the test body's local windows are gone but before the fixture's members are,
// so log still exists while the shared Application is reset.
class WindowTest : public ::testing::Test {
  protected:
    void TearDown() override { Application::sharedApplication().reset(); }
    std::shared_ptr<NamedWindow> window(const std::string& name, const Rect& frame = {0, 0, 320, 568},
                                        WindowLevel level = kWindowLevelNormal) {
        auto w = std::make_shared<NamedWindow>(name, log, frame);
        w->setWindowLevel(level);
        return w;
    }
    // Keeps the order of the given list. The cast is unchecked: it holds only while the listed
    // windows were made as NamedWindow, and a plain Window among them would be undefined
    // behaviour.
    static Names names(const std::vector<Window*>& windows) {
        Names out;
        for (Window* w : windows) out.push_back(static_cast<NamedWindow*>(w)->name);
        return out;
    }
    ScopedDeviceSettings device{DeviceSettings{}};
    Names log;
};

TEST_F(WindowTest, MakeKeyAndVisibleShowsTheWindowAndMovesTheKeyFromTheLastOne) {
    auto& app = Application::sharedApplication();
    auto a = window("a");
    auto b = window("b");
    EXPECT_TRUE(a->isHidden()) << "a new window is hidden";
    EXPECT_EQ(app.keyWindow(), nullptr);

    a->makeKeyAndVisible();
    EXPECT_FALSE(a->isHidden());
    EXPECT_TRUE(a->isKeyWindow());
    EXPECT_EQ(app.keyWindow(), a.get());

    b->makeKeyAndVisible();
    EXPECT_FALSE(a->isKeyWindow());
    EXPECT_TRUE(b->isKeyWindow());
    EXPECT_FALSE(a->isHidden()) << "losing the key does not hide a window";

    b->makeKeyAndVisible();  // already key: nothing to say
    EXPECT_EQ(log, (Names{"a.becomeKey", "a.resignKey", "b.becomeKey"}));

    // b is the test's only owner of that window, so this destroys it. The key is not expected to
    // fall back to a, though a is still visible.
    b.reset();
    EXPECT_EQ(app.keyWindow(), nullptr) << "a key window that goes away leaves no dangling key";
}

TEST_F(WindowTest, WindowsAreListedBackToFrontByLevelThenByWhenTheyWereShown) {
    auto& app = Application::sharedApplication();
    auto normal1 = window("normal1");
    auto alert = window("alert", {}, kWindowLevelAlert);
    auto bar = window("bar", {}, kWindowLevelStatusBar);
    auto barPlusOne = window("bar+1", {}, kWindowLevelStatusBar + 1);
    auto normal2 = window("normal2");
    // None of them has been shown yet, and they are listed all the same: creation order decides
    // within a level, so alert, made second, still ends up frontmost.
    EXPECT_EQ(names(app.windows()), (Names{"normal1", "normal2", "bar", "bar+1", "alert"}));

    normal1->makeKeyAndVisible();
    EXPECT_EQ(names(app.windows()), (Names{"normal2", "normal1", "bar", "bar+1", "alert"}));

    alert->setWindowLevel(kWindowLevelNormal - 1);
    EXPECT_EQ(names(app.windows()), (Names{"alert", "normal2", "normal1", "bar", "bar+1"}));

    bar.reset();
    EXPECT_EQ(names(app.windows()), (Names{"alert", "normal2", "normal1", "bar+1"}));
}

// A full-screen main window with a content view, a status-bar window over
// the top strip and an alert window in the middle of the screen, its frame
// moved away from the origin so screen and window points differ.
struct Screens {
    // Declared first because the windows and views below take a reference to it, and so that it is
    // destroyed after them.
    Names log;
    std::shared_ptr<NamedWindow> main = std::make_shared<NamedWindow>("main", log, Rect{0, 0, 320, 568});
    std::shared_ptr<LoggingView> content = make<LoggingView>("content", log, Rect{0, 20, 320, 548});
    std::shared_ptr<NamedWindow> bar = std::make_shared<NamedWindow>("bar", log, Rect{0, 0, 320, 20});
    // On screen this covers 60..260 x 200..300. The button's frame is in window points, so on
    // screen it covers 70..150 x 260..290: screen point {80, 270} is {20, 70} in the window,
    // inside the button's 10..90 x 60..90.
    std::shared_ptr<NamedWindow> alert = std::make_shared<NamedWindow>("alert", log, Rect{60, 200, 200, 100});
    std::shared_ptr<LoggingView> button = make<LoggingView>("button", log, Rect{10, 60, 80, 30});
    // bar is shown through setHidden, which unlike makeKeyAndVisible does not ask for the key.
    Screens() {
        main->addSubview(content);
        alert->addSubview(button);
        bar->setWindowLevel(kWindowLevelStatusBar);
        alert->setWindowLevel(kWindowLevelAlert);
        main->makeKeyAndVisible();
        bar->setHidden(false);
        alert->makeKeyAndVisible();
    }
    std::string hit(Point screenPoint) const {
        const auto r = Application::sharedApplication().hitTest(screenPoint);
        if (!r.view) return "none";
        const std::string in = static_cast<NamedWindow*>(r.window)->name;
        // A window is a view too: a hit outside its subviews returns the window itself, which is
        // no LoggingView, so this is settled before the cast below.
        if (r.view == r.window) return in;
        return in + "/" + static_cast<LoggingView*>(r.view)->name();
    }
};

TEST_F(WindowTest, HitTestingAsksTheWindowsFrontToBack) {
    struct Case {
        const char* name;
        std::function<void(Screens&)> setUp;
        Point point;
        std::string expect;
    } cases[] = {
        {"a view of the alert window, in screen points", [](Screens&) {}, {80, 270}, "alert/button"},
        {"the alert window around its view", [](Screens&) {}, {65, 205}, "alert"},
        {"beside the alert the main window answers", [](Screens&) {}, {30, 250}, "main/content"},
        {"the status bar is in front of the main window", [](Screens&) {}, {100, 10}, "bar"},
        {"a hidden window is passed over", [](Screens& s) { s.bar->setHidden(true); }, {100, 10}, "main"},
        {"a window that takes no touches lets the one behind answer",
         [](Screens& s) { s.alert->setUserInteractionEnabled(false); },
         {80, 270},
         "main/content"},
        {"a view that takes no touches leaves its window to answer",
         [](Screens& s) { s.button->setUserInteractionEnabled(false); },
         {80, 270},
         "alert"},
        {"a moved window is hit where it is now",
         [](Screens& s) {
             // The button is now at 10..90 x 460..490 on screen; with the old frame {20, 470}
             // would belong to the main window.
             s.alert->setFrame({0, 400, 200, 100});
         },
         {20, 470},
         "alert/button"},
        {"a scaled window maps screen points through its transform",
         [](Screens& s) { s.alert->setTransform(AffineTransform::makeScale(2, 2)); },
         // The alert now covers -40..360 x 150..350, its button -20..140 x 270..330.
         {0, 280},
         "alert/button"},
        {"off every window", [](Screens& s) { s.main->setHidden(true); }, {300, 500}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screens s;
        c.setUp(s);
        // In the scaled case {0, 280} lies 160 left of and 30 below the alert's centre {160, 250};
        // halved, that is window point {20, 65}, inside the button.
        EXPECT_EQ(s.hit(c.point), c.expect);
    }
}

TEST_F(WindowTest, ConvertingBetweenScreenAndWindowIsARoundTrip) {
    auto w = window("w", {40, 100, 200, 300});
    w->setTransform(AffineTransform::makeRotation(0.5));
    const Point p{13, 27};
    expectPointNear(w->convertPointFromScreen(w->convertPointToScreen(p)), p);
    auto plain = window("plain", {40, 100, 200, 300});
    // The round trip above would pass even if both conversions did nothing, so one direction is
    // pinned with numbers: {50, 130} less the origin {40, 100} is {10, 30}.
    expectPointNear(plain->convertPointFromScreen({50, 130}), {10, 30});
}

// A controller whose view is a LoggingView, counting viewDidLoad.
class LoggingController : public ViewController {
  public:
    LoggingController(std::string name, Names& log) : name_(std::move(name)), log_(log) {}

  protected:
    void loadView() override { setView(std::make_shared<LoggingView>(name_, log_)); }
    void viewDidLoad() override { log_.push_back(name_ + ".viewDidLoad"); }

  private:
    std::string name_;
    Names& log_;
};

TEST_F(WindowTest, TheRootControllersViewFillsTheWindowAndFollowsItsSize) {
    auto w = window("w", {0, 0, 320, 568});
    auto first = std::make_shared<LoggingController>("first", log);
    auto second = std::make_shared<LoggingController>("second", log);

    w->setRootViewController(first);
    const View* firstView = first->view().get();
    ASSERT_EQ(w->subviews().size(), 1u);
    EXPECT_EQ(w->subviews()[0].get(), firstView);
    EXPECT_EQ(firstView->frame(), (Rect{0, 20, 320, 548}))
        << "below the status bar on a window over the screen";
    EXPECT_EQ(firstView->window(), w.get()) << "a view finds its window through isWindow";
    // The view is loaded before it is attached, and the window's pair of calls is nested inside
    // the superview's pair.
    EXPECT_EQ(log, (Names{"first.viewDidLoad", "first.willMoveToSuperview(NamedWindow)",
                          "first.willMoveToWindow(NamedWindow)", "first.didMoveToWindow",
                          "first.didMoveToSuperview"}));

    w->setFrame({0, 0, 568, 320});
    EXPECT_EQ(firstView->frame(), (Rect{0, 20, 568, 300})) << "the root view resizes with the window";

    log.clear();
    w->setRootViewController(first);
    EXPECT_TRUE(log.empty()) << "setting the same controller again changes nothing";

    w->setRootViewController(second);
    ASSERT_EQ(w->subviews().size(), 1u) << "the previous root view leaves the window";
    EXPECT_EQ(w->subviews()[0].get(), second->view().get());
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(first->view()->window(), nullptr);
    // The new view gets the window's full present size, unlike the first, which kept its 20 point
    // offset through the resize.
    EXPECT_EQ(second->view()->frame(), (Rect{0, 0, 568, 320}));

    w->setRootViewController(nullptr);
    EXPECT_TRUE(w->subviews().empty());
}

TEST_F(WindowTest, DumpShowsLevelAndKey) {
    auto w = window("w", {0, 0, 320, 568}, kWindowLevelAlert);
    w->makeKeyAndVisible();
    const auto j = TestDriver::dump(*w);
    EXPECT_EQ(j["windowLevel"], kWindowLevelAlert);
    EXPECT_EQ(j["keyWindow"], true);
    EXPECT_EQ(j["hidden"], false);
}

}  // namespace
