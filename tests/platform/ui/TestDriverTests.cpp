/*
 * Checks the view tree dump and the driver's clock, then the check that ties a view to its thread.
 * The dump tests build a small tree, read it through the static TestDriver::dump and compare JSON,
 * so they also pin which keys are left out at default values. The driver tests show animations,
 * timers and queued blocks moving together when advance is called. The tests that animate or queue
 * work create the TestDriver before doing so.
 */
#include <gtest/gtest.h>

#include <thread>

#include "UiTestSupport.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

TEST(Dump, ShowsTheTreeWithWhatTheCodeSet) {
    struct Badge : View {
        using View::View;
        // The override adds to the entry the dump has already opened for this view, so "count"
        // appears beside the standard keys of the Badge.
        void dumpProperties(nlohmann::json& entry) const override { entry["count"] = 3; }
    };
    auto root = make(Rect{0, 0, 320, 568});
    auto card = make(Rect{10, 20.5, 300, 100});
    auto badge = make<Badge>(Rect{-6, -6, 20, 20});
    root->addSubview(card);
    card->addSubview(badge);
    card->setAlpha(0.5);
    card->setTag(4);
    card->setBackgroundColor(Color::rgba8(255, 0, 128));
    card->setClipsToBounds(true);
    card->layer().setCornerRadius(6);
    card->layer().setShadowOpacity(0.75);
    card->layer().setShadowRadius(10);
    card->layer().setShadowPath(Path::rect(card->bounds()));
    auto gradient = std::make_shared<GradientLayer>();
    gradient->setFrame({0, 0, 300, 50});
    gradient->setColors({Color::white(), Color::black()});
    card->layer().insertSublayerAtIndex(gradient, 0);
    auto mask = std::make_shared<Layer>();
    mask->setFrame({0, 10, 300, 90});
    mask->setBackgroundColor(Color::black());
    card->layer().setMask(mask);
    badge->setHidden(true);
    badge->setUserInteractionEnabled(false);
    // Scaling happens about the centre: the frame (-6, -6, 20, 20) has its centre at (4, 4), so at
    // half size the dumped frame becomes (-1, -1, 10, 10).
    badge->setTransform(AffineTransform::makeScale(0.5, 0.5));

    // The root has no "layer", "transform" or "clipsToBounds" key because those appear where
    // something was set. Clipping the card shows up twice, as "clipsToBounds" on the view and
    // "masksToBounds" on its layer.
    const auto expected = R"({
      "class": "View", "frame": [0, 0, 320, 568], "alpha": 1, "hidden": false, "tag": 0, "background": null,
      "children": [{
        "class": "View", "frame": [10, 20.5, 300, 100], "alpha": 0.5, "hidden": false, "tag": 4,
        "background": "#ff0080ff", "clipsToBounds": true,
        "layer": {
          "cornerRadius": 6, "masksToBounds": true,
          "shadow": {"color": "#000000ff", "offset": [0, -3], "radius": 10, "opacity": 0.75,
                     "path": [0, 0, 300, 100]},
          "mask": {"class": "Layer", "frame": [0, 10, 300, 90], "background": "#000000ff"},
          "sublayers": [{"class": "GradientLayer", "frame": [0, 0, 300, 50],
                         "colors": ["#ffffffff", "#000000ff"], "startPoint": [0.5, 0], "endPoint": [0.5, 1]}]
        },
        "children": [{
          "class": "Badge", "frame": [-1, -1, 10, 10], "transform": [0.5, 0, 0, 0.5, 0, 0], "alpha": 1,
          "hidden": true, "tag": 0, "background": null, "userInteractionEnabled": false, "count": 3
        }]
      }]
    })"_json;
    EXPECT_EQ(TestDriver::dump(*root), expected) << TestDriver::dump(*root).dump(2);
}

TEST(Dump, ListsRunningAnimationsByKey) {
    TestDriver driver;
    auto v = make(Rect{0, 0, 10, 10});
    View::animateWithDuration(1, [&] { v->setAlpha(0); });
    EXPECT_EQ(TestDriver::dump(*v)["layer"]["animations"], nlohmann::json::array({"opacity"}));
    // Advancing by the full duration ends the animation, and with nothing else set on the layer
    // its whole entry goes away.
    driver.advance(1);
    EXPECT_FALSE(TestDriver::dump(*v).contains("layer"));
}

TEST(Driver, AdvanceRunsMainQueueBlocksAndTimersOnTheSameClock) {
    TestDriver driver;
    auto v = make(Rect{0, 0, 10, 10});
    std::vector<std::string> log;
    pellam::dispatch::Queue::main()->after(std::chrono::milliseconds(500), [&] {
        log.push_back("timer");
        View::animateWithDuration(
            0.25, [&] { v->setAlpha(0); }, [&](bool) { log.push_back("faded"); });
    });
    pellam::dispatch::Queue::main()->async([&] { log.push_back("queued"); });
    // Draining runs the block that is already due but does not move the clock, so the 500 ms timer
    // stays pending.
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"queued"}));
    driver.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"queued", "timer"}));
    // The fade began inside the timer at 0.5 s, so its completion falls due at 0.75 s.
    driver.advance(0.25);
    EXPECT_EQ(log, (std::vector<std::string>{"queued", "timer", "faded"}));
}

using MainThreadDeathTest = ::testing::Test;

TEST_F(MainThreadDeathTest, AViewChangedOffTheMainThreadStopsTheProcess) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds leave the check out";
#else
    auto v = make(Rect{0, 0, 10, 10});
    // The thread is started inside the death statement, so the abort takes down the child process
    // and not the test run.
    EXPECT_DEATH(std::thread([&] { v->setAlpha(0.5); }).join(), "a view used on .*, but it belongs to");
#endif
}

}  // namespace
