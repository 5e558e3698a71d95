// The drawer dragged open with the mouse where the sliding container's pan
// is attached, the sidebar's browser, in the real window: a press on the
// page, a drag sideways past the drawer's anchor and a release open the
// drawer; a drag back closes it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickWindow>

#include <memory>
#include <string>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/WebView.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::test {
namespace {

class AppDrawerDragTest : public AppScenarioTest {
  protected:
    // The mouse pressed at `from`, moved to `to` in small steps and let go,
    // in the window's points (the host draws a point a pixel).
    void mouseDrag(ui::Point from, ui::Point to) {
        QQuickWindow& quick = host_->quickWindow();
        const auto send = [&](QEvent::Type type, ui::Point at, Qt::MouseButtons held) {
            const QPointF point(at.x, at.y);
            QMouseEvent event(type, point, point, quick.mapToGlobal(point), Qt::LeftButton, held,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&quick, &event);
            driver_->drain();
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        constexpr int kSteps = 20;
        for (int i = 1; i <= kSteps; ++i) {
            const double f = static_cast<double>(i) / kSteps;
            send(QEvent::MouseMove, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f},
                 Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    sidebar::ZorvelSlidingViewController& container() {
        return *sidebar::ZorvelSidebar::sharedManager().slidingViewController();
    }
    double topX() { return container().topViewController()->view()->frame().minX(); }
};

TEST_F(AppDrawerDragTest, AMouseDragOnTheBrowsersPageOpensTheDrawerAndOneBackClosesIt) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_TRUE(tapDrawerRow("Finance"));
    const auto browser = browserOn("https://finance.zorvel.com/m");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return topX() == 0; }));
    const ui::WebView& page = *browser->sidebarWebView();
    const ui::Rect onScreen = page.convertRectToView(page.bounds(), nullptr);
    const double y = onScreen.midY();

    mouseDrag({onScreen.minX() + 10, y}, {onScreen.minX() + 310, y});
    EXPECT_TRUE(waitUntil([&] { return container().underLeftShowing() && topX() > 200; }))
        << "the drawer did not open; the top view is at " << topX();
    checkpoint("the drawer dragged open over the browser");

    // Dragged back on the part of the page still in sight, it closes.
    const double left = topX() + 20;
    mouseDrag({left, y}, {left - 250, y});
    EXPECT_TRUE(waitUntil([&] { return !container().underLeftShowing() && topX() == 0; }))
        << "the drawer did not close; the top view is at " << topX();
}

}  // namespace
}  // namespace pellam::test
