// Scrolling in the real window: the wheel and the touchpad move the scroll
// view under the pointer, and a scroll costs the sync the scroll view, not
// every row inside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"

using namespace pellam::ui;
using pellam::uiquick::QuickWindowHost;

namespace {

const Color kRedFill{1, 0, 0, 1};
const Color kBlueFill{0, 0, 1, 1};

// A 100 x 200 point window at scale 2 filled by a scroll view of 100 rows,
// 20 points tall, red and blue in turn.
struct Rows {
    Rows() {
        window->setBackgroundColor(Color::white());
        scroll->setContentSize({100, 20 * 100});
        window->addSubview(scroll);
        for (int i = 0; i < 100; ++i) {
            auto row = std::make_shared<View>(Rect{0, 20.0 * i, 100, 20});
            row->setBackgroundColor(i % 2 ? kBlueFill : kRedFill);
            scroll->addSubview(row);
        }
        window->setHidden(false);
        host.quickWindow().show();
    }
    // The colour at a point of the window.
    QColor at(Point p) {
        return host.screenshot().pixelColor(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
    }
    void wheel(QPoint pixels, QPoint angle) {
        const QPointF where(100, 100);  // (50, 50) in points
        QWheelEvent event(where, where, pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
    }
    TestDriver driver;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 100, 200});
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 200});
    QuickWindowHost host{window, 2};
};

TEST(ScrollRender, WheelAndTouchpadScrollTheViewUnderThePointer) {
    struct Case {
        const char* name;
        QPoint pixels;
        QPoint angle;
        double offset;
    };
    const Case cases[] = {
        {"touchpad pixels, at scale 2", {0, -60}, {0, -60}, 30},
        {"one wheel notch towards you", {}, {0, -120}, 40},
        {"towards the top stops at the edge", {}, {0, 240}, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Rows rows;
        rows.host.sync();
        rows.wheel(tc.pixels, tc.angle);
        EXPECT_EQ(rows.scroll->contentOffset(), (Point{0, tc.offset}));
    }
}

TEST(ScrollRender, AScrollMovesOneItemAndShowsTheRowsBeneath) {
    Rows rows;
    EXPECT_EQ(rows.at({50, 5}), QColor(Qt::red));
    rows.scroll->setContentOffset({0, 30});  // row 1 (blue) is now at the top, half shown
    rows.driver.drain();                     // the frame pass, as before every sync
    rows.host.sync();
    // The window and the scroll view: the rows' items stay where they are.
    EXPECT_LE(rows.host.viewsVisitedInLastSync(), 2u);
    const QImage shown = rows.host.screenshot();
    EXPECT_EQ(shown.pixelColor(100, 10), QColor(Qt::blue));   // y 5 -> content 35, row 1
    EXPECT_EQ(shown.pixelColor(100, 30), QColor(Qt::red));    // y 15 -> content 45, row 2
    EXPECT_EQ(shown.pixelColor(100, 390), QColor(Qt::blue));  // y 195 -> content 225, row 11
}

TEST(ScrollRender, AClickOnTheStatusBarStripScrollsToTheTop) {
    Rows rows;
    Application& app = Application::sharedApplication();
    app.setStatusBarHidden(false);
    rows.scroll->setContentOffset({0, 500});
    auto click = [&](QPointF where) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, where, where, where, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&rows.host.quickWindow(), &event);
        }
    };
    click({100, 100});  // (50, 50) points: the list, not the strip
    rows.driver.advance(1);
    EXPECT_EQ(rows.scroll->contentOffset(), (Point{0, 500}));
    click({20, 20});  // (10, 10) points: inside the 20-point strip
    rows.driver.advance(1);
    EXPECT_EQ(rows.scroll->contentOffset(), (Point{0, 0}));

    rows.scroll->setContentOffset({0, 500});
    app.setStatusBarHidden(true);
    click({20, 20});  // no strip: an ordinary click on the list
    rows.driver.advance(1);
    EXPECT_EQ(rows.scroll->contentOffset(), (Point{0, 500}));
    app.setStatusBarHidden(false);
}

}  // namespace
