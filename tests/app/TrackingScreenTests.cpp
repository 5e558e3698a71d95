// The usage instrumentation the launched application starts itself: its
// uploads carry the screen's size in pixels, and its events the status
// bar's orientation as it turns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppShellTestSupport.h"
#include "QueryService.h"
#include "app/Tracking/ZPTracker.h"
#include "app/ZPTrackingScreen.h"
#include "mobile_instrumentation/ZI13N.h"
#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace pellam {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class TrackingScreenTest : public test::AppShellTest {
  protected:
    void SetUp() override {
        AppShellTest::SetUp();
        query_.start();
        pointQueriesAtTheDouble();
    }

    void TearDown() override {
        // The process's one instance starts again in the next test.
        app::ZPTracker::sharedInstance().zi13n().shutdown();
        AppShellTest::TearDown();
        query_.stop();
    }

    // The uploads go to the query double, beside the mail service's hosts.
    void pointQueriesAtTheDouble() { pointClientAtDoubles({query_.servicesJson()}); }

    // The shell as the application makes it, with its own tracking.
    void launchWithItsOwnTracking() {
        app::ZPAppDelegate::Environment environment;
        environment.sessionManager = sessionManager_.get();
        environment.reachability = reachability_;
        environment.pushRegistrar = registrar_;
        environment.makeMainUICoordinator = [this](ui::UserInterfaceIdiom idiom) {
            coordinator_ = std::make_shared<test::RecordingCoordinator>(idiom);
            return coordinator_;
        };
        environment.setupLogging = [] {};
        environment.sendDeviceEvent = [](const std::string&) {};
        environment.checkForEOL = [] {};
        delegate_ = app::ZPAppDelegate::create(std::move(environment));
        auto& application = ui::Application::sharedApplication();
        application.setQuitBudget(30s);
        application.setDelegate(delegate_);
        application.launch();
        ASSERT_TRUE(runUntil([&] { return !delegate_->splash(); }));
    }

    // The events the instance logged: those it sent and those it holds.
    std::vector<json> loggedEvents(instrumentation::ZI13N& zi) {
        EXPECT_TRUE(zi.waitUntilIdle(30s));
        std::vector<json> events = query_.deliveredEvents();
        if (auto buffer = std::dynamic_pointer_cast<instrumentation::ZI13NMemoryBuffer>(zi.buffer()))
            for (const auto& e : buffer->eventBuffer()) events.push_back(e->proxyForJson());
        return events;
    }

    testservice::QueryService query_;
};

const json* named(const std::vector<json>& events, const std::string& name) {
    for (const auto& e : events) {
        const auto& pp = e.value("pp", json::object());
        if (pp.value("_E", "") == name || pp.value("_sn", "") == name) return &e;
    }
    return nullptr;
}

TEST(TrackingOrientation, EitherLandscapeIsOneAndEitherPortraitZero) {
    EXPECT_EQ(app::trackingOrientation(ui::InterfaceOrientation::Portrait), 0);
    EXPECT_EQ(app::trackingOrientation(ui::InterfaceOrientation::PortraitUpsideDown), 0);
    EXPECT_EQ(app::trackingOrientation(ui::InterfaceOrientation::LandscapeLeft), 1);
    EXPECT_EQ(app::trackingOrientation(ui::InterfaceOrientation::LandscapeRight), 1);
}

TEST_F(TrackingScreenTest, TheApplicationsOwnInstanceReportsTheScreenAndEachTurn) {
    // A screen no default has, at a scale that leaves a fraction to cut.
    ui::ScopedDeviceSettings device(
        {.idiom = ui::UserInterfaceIdiom::Phone, .scale = 2.5, .screenSize = ui::Size{375, 667}});
    launchWithItsOwnTracking();
    auto* zi = app::ZPTracker::sharedInstance().trackerZI13N();
    ASSERT_NE(zi, nullptr) << "the application did not start its tracking";
    EXPECT_EQ(zi, &instrumentation::ZI13N::sharedInstance());

    auto& application = ui::Application::sharedApplication();
    auto& tracker = app::ZPTracker::sharedInstance();
    application.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    tracker.logEvent("turnedLandscape", app::kZPSpaceIDInbox);
    application.setStatusBarOrientation(ui::InterfaceOrientation::PortraitUpsideDown);
    tracker.logEvent("turnedUpsideDown", app::kZPSpaceIDInbox);
    application.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    tracker.logEvent("turnedLandscapeAgain", app::kZPSpaceIDInbox);

    const auto events = loggedEvents(*zi);
    const struct {
        const char* name;
        int orientation;
    } cases[] = {{"Pellam_SplashScreen", 0},
                 {"turnedLandscape", 1},
                 {"turnedUpsideDown", 0},
                 {"turnedLandscapeAgain", 1}};
    for (const auto& c : cases) {
        const json* e = named(events, c.name);
        ASSERT_TRUE(e) << c.name << " was not logged";
        EXPECT_EQ((*e)["pp"]["_do"], c.orientation) << c.name;
    }

    // 375 x 667 points at 2.5 pixels a point.
    EXPECT_EQ(zi->payload().batchParams()["_sr"], std::string("937x1667"));
    // Whatever went out said the same.
    for (const auto& r : query_.requests()) {
        if (r.payload.is_null()) continue;
        EXPECT_EQ(r.payload["bp"]["_sr"], std::string("937x1667"));
    }
}

}  // namespace
}  // namespace pellam
