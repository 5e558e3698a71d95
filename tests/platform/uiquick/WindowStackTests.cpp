// Every window of the application on the one screen: stacked by level and
// order, alerts over the app dimming it, input going to the window the
// application's hit test picks, keys to the key window, status-bar taps by
// touch, and a still window behind an alert costing the sync nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTouchEvent>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiqt/RunUntil.h"
#include "platform/uiquick/QuickWindowHost.h"

using namespace pellam;
using namespace pellam::ui;
using pellam::uiquick::QuickWindowHost;

namespace {

const Color kStackRed{1, 0, 0, 1};
const Color kStackGreen{0, 1, 0, 1};
const Color kStackBlue{0, 0, 1, 1};

// The main window fills the device's screen, white, shown by a host at
// `scale` whose Qt window shows the whole screen.
struct App {
    explicit App(double scale = 1)
        : window(std::make_shared<Window>(ui::Screen::mainScreen().bounds())),
          host((window->setBackgroundColor(Color::white()), window), scale) {
        window->makeKeyAndVisible();
        host.quickWindow().show();
    }
    ~App() { discardAlertsAndActionSheets(); }
    // The colour the screen shows at a point (in points).
    QColor at(const QImage& shot, Point p) const {
        const double s = host.scale();
        return shot.pixelColor(static_cast<int>(p.x * s), static_cast<int>(p.y * s));
    }
    WindowPtr window;
    QuickWindowHost host;
};

// Where a view's bounds lie on the screen (windows stay upright).
Rect onScreen(const View& view) {
    const View* root = &view;
    while (root->superview()) root = root->superview();
    const auto& window = static_cast<const Window&>(*root);
    const Rect r = view.convertRectToView(view.bounds(), root);
    return {window.convertPointToScreen(r.origin), r.size};
}

// Shows a plain alert at once (no animation to wait for) and answers the
// button index it was clicked with, -1 until then.
std::shared_ptr<AlertView> showAlert(TestDriver& driver, int& clicked,
                                     AlertViewStyle style = AlertViewStyle::Default) {
    auto alert = std::make_shared<AlertView>("No Connection", "Your message will be sent later.",
                                             std::weak_ptr<AlertViewDelegate>(), "Cancel",
                                             std::vector<std::string>{"Retry"});
    alert->setAlertViewStyle(style);
    alert->setClickedCallback([&clicked](AlertView&, int index) { clicked = index; });
    alert->show();
    driver.advance(1);
    return alert;
}

// Records the touches that reach it.
class StackTouchRecorder : public View {
  public:
    using View::View;
    void touchesBegan(const TouchSet&, const Event&) override { seen.push_back(Touch::Phase::Began); }
    void touchesEnded(const TouchSet&, const Event&) override { seen.push_back(Touch::Phase::Ended); }
    std::vector<Touch::Phase> seen;
};

// Records the keys that reach it as its first responder.
class StackKeyRecorder : public View {
  public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    bool keyPressed(const KeyPress& press) override {
        typed += press.text;
        return true;
    }
    std::string typed;
};

// Raw input as the Qt window gets it, at points of the screen.
struct Input {
    explicit Input(QuickWindowHost& host) : host(host) {}
    QPointF pixels(Point p) const { return {p.x * host.scale(), p.y * host.scale()}; }
    void click(Point p) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, pixels(p), pixels(p), pixels(p), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&host.quickWindow(), &event);
        }
    }
    void touch(QEvent::Type type, QEventPoint::State state, Point p) {
        QEventPoint point(0, state, pixels(p), pixels(p));
        QTouchEvent event(type, &touchScreen, Qt::NoModifier, {point});
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
    }
    // A finger down at the first point, through the others, up at the last.
    void stroke(const std::vector<Point>& path) {
        touch(QEvent::TouchBegin, QEventPoint::Pressed, path.front());
        for (std::size_t i = 1; i < path.size(); ++i)
            touch(QEvent::TouchUpdate, QEventPoint::Updated, path[i]);
        touch(QEvent::TouchEnd, QEventPoint::Released, path.back());
    }
    void tap(Point p) { stroke({p}); }
    bool type(const QString& text) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
        return event.isAccepted();
    }
    QuickWindowHost& host;
    QPointingDevice touchScreen{"test touch screen",
                                4321,
                                QInputDevice::DeviceType::TouchScreen,
                                QPointingDevice::PointerType::Finger,
                                QInputDevice::Capability::Position,
                                1,
                                0};
};

TEST(WindowStack, WindowsStackByLevelThenByOrder) {
    TestDriver driver;
    App app;
    auto window = [](Rect frame, Color color, WindowLevel level) {
        auto w = std::make_shared<Window>(frame);
        w->setBackgroundColor(color);
        w->setWindowLevel(level);
        return w;
    };
    // Made first but at the status bar's level: in front of the normal
    // windows made after it.
    auto high = window({60, 60, 40, 40}, kStackRed, kWindowLevelStatusBar);
    high->setHidden(false);
    auto green = window({40, 40, 40, 40}, kStackGreen, kWindowLevelNormal);
    green->setHidden(false);
    auto blue = window({50, 50, 40, 40}, kStackBlue, kWindowLevelNormal);
    blue->setHidden(false);
    struct Probe {
        Point at;
        QColor expected;
    };
    auto check = [&](const char* what, const std::vector<Probe>& probes) {
        SCOPED_TRACE(what);
        const QImage shot = app.host.screenshot();
        for (const Probe& p : probes) EXPECT_EQ(app.at(shot, p.at), p.expected) << p.at.x << "," << p.at.y;
    };
    check("as made",
          {{{45, 45}, Qt::green}, {{55, 55}, Qt::blue}, {{65, 65}, Qt::red}, {{10, 100}, Qt::white}});
    // Made key and visible again, a window comes to the front of its level,
    // still behind the higher one.
    green->makeKeyAndVisible();
    EXPECT_TRUE(app.host.wantsFrame());
    check("green brought forward", {{{55, 55}, Qt::green}, {{65, 65}, Qt::red}, {{85, 55}, Qt::blue}});
    green->setHidden(true);
    EXPECT_TRUE(app.host.wantsFrame());
    check("green hidden", {{{45, 45}, Qt::white}, {{55, 55}, Qt::blue}, {{65, 65}, Qt::red}});
    high.reset();
    EXPECT_TRUE(app.host.wantsFrame()) << "a window gone is a change on the screen";
    check("the high one gone", {{{65, 65}, Qt::blue}, {{95, 95}, Qt::white}});
    app.host.sync();
    EXPECT_FALSE(app.host.wantsFrame());
}

// The application's path: the Qt loop on the real clock, frames only when
// the host asks for them, no explicit sync. The alert comes and goes
// animated; its box sits where the model put it, over the dimmed app.
TEST(WindowStack, AnAlertShownAndDismissedWhileRunningComesAndGoes) {
    uiqt::QtRunLoop loop;
    App app;
    const auto shown = [&] { return app.host.quickWindow().grabWindow(); };
    ASSERT_TRUE(uiqt::runUntil([&] { return !app.host.wantsFrame(); }));

    auto alert = std::make_shared<AlertView>("No Connection", "Your message will be sent later.",
                                             std::weak_ptr<AlertViewDelegate>(), "Cancel",
                                             std::vector<std::string>{"Retry"});
    dispatch::Queue::main()->async([&] { alert->show(); });
    ASSERT_TRUE(uiqt::runUntil([&] { return alert->isVisible() && !app.host.wantsFrame(); }));
    const QImage over = shown();
    const Rect box = onScreen(*alert);
    const double midX = box.midX() - 30;  // beside the hairline between the two buttons
    const QColor dimmed = app.at(over, {5, 5});
    EXPECT_NEAR(dimmed.red(), 153, 2) << "white under 40% black";
    EXPECT_EQ(dimmed.red(), dimmed.blue());
    // Each edge of the box where the model put it: the panel just inside,
    // the dimmed app just outside.
    struct Edge {
        const char* what;
        Point inside, outside;
    };
    const Edge edges[] = {
        {"left", {box.minX() + 2, box.midY()}, {box.minX() - 2, box.midY()}},
        {"right", {box.maxX() - 2, box.midY()}, {box.maxX() + 2, box.midY()}},
        {"top", {midX, box.minY() + 2}, {midX, box.minY() - 2}},
        {"bottom", {midX, box.maxY() - 2}, {midX, box.maxY() + 2}},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.what);
        EXPECT_GT(app.at(over, e.inside).red(), 240) << "the box's panel";
        EXPECT_EQ(app.at(over, e.outside), dimmed);
    }

    dispatch::Queue::main()->async([&] { alert->dismissWithClickedButtonIndex(0, true); });
    ASSERT_TRUE(uiqt::runUntil([&] { return !alert->window() && !app.host.wantsFrame(); }));
    const QImage after = shown();
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(app.at(after, e.inside), QColor(Qt::white));
        EXPECT_EQ(app.at(after, e.outside), QColor(Qt::white));
    }
    EXPECT_EQ(app.at(after, {5, 5}), QColor(Qt::white));
}

// Clicks and touches go where the application's hit test says: into the
// alert's box, or onto its backdrop, never to the app behind it, which gets
// them again once the alert has gone.
TEST(WindowStack, ClicksAndTouchesLandInTheAlertNotBelow) {
    struct Case {
        const char* what;
        std::function<void(Input&, Point)> press;
    };
    const Case cases[] = {
        {"mouse click", [](Input& in, Point p) { in.click(p); }},
        {"touch", [](Input& in, Point p) { in.tap(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDriver driver;
        App app(2);
        Input input(app.host);
        auto below = std::make_shared<StackTouchRecorder>(ui::Screen::mainScreen().bounds());
        app.window->addSubview(below);
        int clicked = -1;
        auto alert = showAlert(driver, clicked);
        const Rect retry = onScreen(*alert->buttonForIndex(1));
        const Point onRetry{retry.midX(), retry.midY()};
        const Point beside{10, 400};  // on the backdrop, outside the box

        c.press(input, beside);
        driver.drain();
        EXPECT_TRUE(below->seen.empty()) << "the backdrop takes it";
        EXPECT_EQ(clicked, -1);
        c.press(input, onRetry);
        driver.advance(1);
        EXPECT_TRUE(below->seen.empty()) << "the button takes it";
        EXPECT_EQ(clicked, 1);
        EXPECT_EQ(alert->window(), nullptr) << "the click dismissed the alert";

        c.press(input, onRetry);
        driver.drain();
        const std::vector<Touch::Phase> reached{Touch::Phase::Began, Touch::Phase::Ended};
        EXPECT_EQ(below->seen, reached) << "with the alert gone, the app gets it";
    }
}

// The wheel scrolls what is under the pointer in the window the hit test
// picks: over an alert, that is the alert's backdrop, not the list behind.
TEST(WindowStack, TheWheelOverAnAlertScrollsNothingBehindIt) {
    TestDriver driver;
    App app(2);
    Input input(app.host);
    auto list = std::make_shared<ScrollView>(ui::Screen::mainScreen().bounds());
    list->setContentSize({320, 5000});
    app.window->addSubview(list);
    driver.drain();
    const Point over{160, 400};
    const auto wheel = [&] {
        const QPointF where = input.pixels(over);
        QWheelEvent event(where, where, {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(&app.host.quickWindow(), &event);
        driver.drain();
    };
    int clicked = -1;
    auto alert = showAlert(driver, clicked);
    wheel();
    EXPECT_EQ(list->contentOffset(), (Point{0, 0}));
    alert->dismissWithClickedButtonIndex(0, false);
    driver.drain();
    wheel();
    EXPECT_GT(list->contentOffset().y, 0) << "with the alert gone, the list scrolls";
}

// Keys go to the key window's first responder: an alert's text field
// takes the typing, and an alert without one keeps it from the app until
// it has gone, then hands it on (nothing typed is lost).
TEST(WindowStack, TypingGoesToTheKeyWindowsFirstResponder) {
    struct Case {
        const char* what;
        AlertViewStyle style;
        std::string inField;
    };
    const Case cases[] = {
        {"an alert with a text field", AlertViewStyle::PlainTextInput, "ok"},
        {"an alert without one", AlertViewStyle::Default, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDriver driver;
        App app;
        Input input(app.host);
        auto below = std::make_shared<StackKeyRecorder>(Rect{0, 0, 10, 10});
        app.window->addSubview(below);
        ASSERT_TRUE(below->becomeFirstResponder());
        EXPECT_TRUE(input.type("a"));

        int clicked = -1;
        auto alert = showAlert(driver, clicked, c.style);
        EXPECT_TRUE(input.type("o"));
        input.type("k");
        driver.drain();
        if (TextField* field = alert->textFieldAtIndex(0)) {
            EXPECT_EQ(field->text(), c.inField);
        }
        EXPECT_EQ(below->typed, "a") << "nothing typed over the alert reaches the app";

        alert->dismissWithClickedButtonIndex(0, false);
        driver.drain();
        EXPECT_TRUE(input.type("b"));
        EXPECT_EQ(below->typed, c.style == AlertViewStyle::PlainTextInput ? "ab" : "aokb")
            << "the app's window has the key again, and what the alert kept first";
    }
}

// A tap on the status bar's strip, by finger as by mouse, scrolls the one
// scroll view that scrolls to the top; a finger that moves off the tap,
// or one that starts below the strip, does not, and the list beneath the
// strip gets no touch from it.
TEST(WindowStack, ATouchOnTheStatusBarStripScrollsToTheTopADragFromItDoesNot) {
    Application::sharedApplication().setStatusBarHidden(false);
    struct Case {
        const char* what;
        std::vector<Point> path;
        double offset;
    };
    const Case cases[] = {
        {"a tap on the strip", {{100, 10}}, 0},
        {"a tap that wobbles a little", {{100, 10}, {104, 13}, {106, 12}}, 0},
        {"a drag from the strip down into the list", {{100, 10}, {100, 40}, {100, 200}}, 500},
        {"a drag along the strip", {{100, 10}, {150, 10}, {200, 10}}, 500},
        {"a drag that leaves and comes back", {{100, 10}, {100, 80}, {100, 10}}, 500},
        {"a tap on the list", {{100, 100}}, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDriver driver;
        App app(2);
        Input input(app.host);
        auto list = std::make_shared<ScrollView>(ui::Screen::mainScreen().bounds());
        list->setContentSize({320, 5000});
        list->setContentOffset({0, 500});
        app.window->addSubview(list);
        auto touched = std::make_shared<StackTouchRecorder>(Rect{0, 0, 320, 5000});
        list->addSubview(touched);
        driver.drain();
        input.stroke(c.path);
        driver.advance(2);
        EXPECT_EQ(list->contentOffset(), (Point{0, c.offset}));
        const bool onList = c.path.front().y > kStatusBarHeight;
        EXPECT_EQ(touched->seen.empty(), !onList) << "only touches begun below the strip reach the app";
    }
}

// A window of the app above the status bar's level over the strip gets the
// touches there, as on the device; the status bar's own scroll to the top
// stays with the strip outside it, and a window at the status bar's level
// gets nothing.
TEST(WindowStack, AWindowAboveTheStatusBarOverTheStripGetsItsTouches) {
    Application::sharedApplication().setStatusBarHidden(false);
    struct Case {
        const char* what;
        WindowLevel level;
        Point tap;
        bool reachesOverlay;
        double offset;
    };
    const Case cases[] = {
        {"above the status bar, a tap on it", kWindowLevelStatusBar + 1, {100, 10}, true, 500},
        {"above the status bar, a tap on the strip beside it",
         kWindowLevelStatusBar + 1,
         {300, 10},
         false,
         0},
        {"at the status bar's level", kWindowLevelStatusBar, {100, 10}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDriver driver;
        App app(2);
        Input input(app.host);
        auto list = std::make_shared<ScrollView>(ui::Screen::mainScreen().bounds());
        list->setContentSize({320, 5000});
        list->setContentOffset({0, 500});
        app.window->addSubview(list);
        auto overlay = std::make_shared<Window>(Rect{0, 0, 280, kStatusBarHeight});
        overlay->setWindowLevel(c.level);
        auto touched = std::make_shared<StackTouchRecorder>(overlay->bounds());
        overlay->addSubview(touched);
        overlay->setHidden(false);
        driver.drain();
        input.stroke({c.tap});
        driver.advance(2);
        EXPECT_EQ(!touched->seen.empty(), c.reachesOverlay);
        EXPECT_EQ(list->contentOffset(), (Point{0, c.offset}));
        overlay->setHidden(true);
    }
}

// An alert over a large still tree: while it fades in, and once it shows,
// no frame looks at more views than the alert's own window has.
TEST(WindowStack, AnAlertOverALargeStillTreeSyncsNothingOfTheTree) {
    TestDriver driver;
    App app;
    for (int i = 0; i < 2000; ++i) {
        auto row = std::make_shared<View>(Rect{0, 0.25 * i, 320, 10});
        row->setBackgroundColor(i % 2 ? kStackRed : kStackBlue);
        app.window->addSubview(row);
    }
    driver.drain();
    app.host.sync();

    auto alert = std::make_shared<AlertView>("No Connection", "Your message will be sent later.",
                                             std::weak_ptr<AlertViewDelegate>(), "Cancel",
                                             std::vector<std::string>{"Retry"});
    alert->show();
    ASSERT_NE(alert->window(), nullptr);
    std::size_t alertViews = 0;
    const std::function<void(const View&)> count = [&](const View& v) {
        ++alertViews;
        for (const auto& sub : v.subviews()) count(*sub);
    };
    count(*alert->window());
    // Frames through the fade and a little after, each drawn.
    for (int frame = 0; frame < 20; ++frame) {
        SCOPED_TRACE(frame);
        driver.advance(TestDriver::kFrameInterval);
        app.host.sync();
        EXPECT_LE(app.host.viewsVisitedInLastSync(), alertViews);
    }
    EXPECT_EQ(app.host.viewsVisitedInLastSync(), 0u) << "nothing moves once the alert shows";
}

}  // namespace
