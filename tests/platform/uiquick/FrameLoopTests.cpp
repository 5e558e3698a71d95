// The application's path: no test driver and no explicit sync, only the Qt
// loop serving the main queue on the real clock, with the host asking for
// frames while the model has work for one.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QQuickWindow>

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiqt/RunUntil.h"
#include "platform/uiquick/QuickWindowHost.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

struct LoopScreen {
    LoopScreen() {
        window->setBackgroundColor(Color::white());
        window->setHidden(false);
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
        QObject::connect(&host->quickWindow(), &QQuickWindow::afterRendering, [this] { ++frames; });
    }
    // Loop turns that do not wait: a loop that keeps asking for frames
    // renders in each of them.
    int framesOverIdleTurns() {
        frames = 0;
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        return frames;
    }
    uiqt::QtRunLoop loop;
    WindowPtr window = std::make_shared<Window>(Rect{{0, 0}, {40, 40}});
    std::unique_ptr<uiquick::QuickWindowHost> host;
    int frames = 0;
};

TEST(FrameLoop, AnimationRunsToItsEndAndThenTheLoopGoesQuiet) {
    LoopScreen screen;
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    view->setBackgroundColor(Color{1, 0, 0, 1});
    screen.window->addSubview(view);
    ASSERT_TRUE(uiqt::runUntil([&] { return !screen.host->wantsFrame(); }));

    bool finished = false;
    View::animateWithDuration(
        0.2, 0, AnimationOptionCurveLinear,
        [&] {
            view->setCenter({30, 30});
        },
        [&](bool done) { finished = done; });
    ASSERT_TRUE(uiqt::runUntil([&] { return finished; }));
    EXPECT_GT(screen.frames, 1) << "the animation was drawn in steps";
    ASSERT_TRUE(uiqt::runUntil([&] { return !screen.host->wantsFrame(); }));
    EXPECT_LE(screen.framesOverIdleTurns(), 1);
    const QImage shown = screen.host->quickWindow().grabWindow();
    EXPECT_EQ(shown.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::white));
}

TEST(FrameLoop, AChangeOutsideAnAnimationIsDrawnOnce) {
    LoopScreen screen;
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    screen.window->addSubview(view);
    ASSERT_TRUE(uiqt::runUntil([&] { return !screen.host->wantsFrame(); }));
    screen.frames = 0;
    dispatch::Queue::main()->async([&] { view->setBackgroundColor(Color{0, 0, 1, 1}); });
    ASSERT_TRUE(uiqt::runUntil([&] { return screen.frames > 0 && !screen.host->wantsFrame(); }));
    EXPECT_LE(screen.framesOverIdleTurns(), 1);
}

}  // namespace
