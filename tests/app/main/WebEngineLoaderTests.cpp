// The client's web engine opened with the first web view, as the client's
// main sets it up: nothing of WebEngine is in the process until a web view
// is made, and then a screen of the app's shows its page. Its own main (the
// client's preparation before the application object), and none of
// WebEngine linked: the module brings it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include "TestService.h"
#include "app/Login/MakerPageTestSupport.h"
#include "app/Login/ZPForgotPasswordViewController.h"
#include "app/main/WebEngineLoader.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/CookieStorage.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiweb/WebTestSupport.h"

namespace pellam::app {
namespace {

// The libraries of this process, from its own map.
std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}
bool mapsWebEngine() {
    const std::string maps = mappedFiles();
    return maps.find("libQt6WebEngine") != std::string::npos ||
           maps.find("pellam-web.so") != std::string::npos;
}

class WebEngineLoaderTest : public test::MakerPageScreenTest {
  protected:
    WebEngineLoaderTest() : MakerPageScreenTest(false) {}

    void TearDown() override {
        MakerPageScreenTest::TearDown();
        uninstallLazyWebEngine();
        if (service) service->stop();
    }
    void install(const std::filesystem::path& module) {
        installLazyWebEngine({"127.0.0.1", &net::CookieStorage::sharedStorage()}, module);
    }
    // The loops turn for a while, whatever comes.
    void runFor(double seconds) {
        uiweb::test::waitFor(
            [&] {
                driver.drain();
                return false;
            },
            seconds);
    }
    std::unique_ptr<testservice::TestService> service;
};

// The recovery page, the app's own help for a lost password: until the
// screen makes its web view the process maps none of WebEngine, and then
// the page loads and answers the app's script.
TEST_F(WebEngineLoaderTest, TheFirstWebViewOpensTheEngineAndItsPageShows) {
    testservice::Options options;
    options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
    service = std::make_unique<testservice::TestService>(options);
    service->start();
    pages.forgotPasswordURL = service->clientConfiguration().forgotPasswordUrl;
    ZPMakerPages::setOverride(pages);

    install(PELLAM_WEB_MODULE);
    EXPECT_FALSE(mapsWebEngine());
    EXPECT_FALSE(lazyWebEngineStarted());

    auto screen = ZPForgotPasswordViewController::create(pages.forgotPasswordURL, "Forgot Password",
                                                         "The password recovery page could not be opened.");
    present(screen, false);
    ui::WebView& view = *screen->webView();
    ASSERT_NE(view.engine(), nullptr);
    EXPECT_TRUE(mapsWebEngine());
    const std::string probe = "document.getElementById('login') ? 'shown' : 'not yet'";
    EXPECT_TRUE(uiweb::test::waitFor([&] {
        driver.drain();
        return uiweb::test::evaluate(view, probe) == "shown";
    })) << "the recovery page did not show";
    EXPECT_TRUE(lazyWebEngineStarted());
}

// Warmed after the first screen was drawn, the engine starts with no web
// view asking (the module loaded off the main thread, then the engine and
// its page out of sight); a web view made later finds it started and shows
// its page. A module that cannot be opened warms nothing.
TEST_F(WebEngineLoaderTest, AWarmedEngineStartsBeforeAnyWebViewAndServesTheFirst) {
    install("/nonexistent/pellam-web.so");
    warmLazyWebEngine();
    EXPECT_FALSE(uiweb::test::waitFor(
        [&] {
            driver.drain();
            return lazyWebEngineStarted();
        },
        1))
        << "a module that is not there started an engine";
    uninstallLazyWebEngine();

    install(PELLAM_WEB_MODULE);
    warmLazyWebEngine();
    ASSERT_TRUE(uiweb::test::waitFor([&] {
        driver.drain();
        return lazyWebEngineStarted();
    })) << "warming did not start the engine";
    EXPECT_TRUE(mapsWebEngine());
    auto view = std::make_shared<ui::WebView>(ui::Rect{{0, 0}, {320, 480}}, ui::WebContentKind::Mail);
    ASSERT_NE(view->engine(), nullptr);
    view->loadHTMLString("<p id='shown'>first page</p>", std::nullopt);
    EXPECT_TRUE(uiweb::test::waitFor([&] {
        driver.drain();
        return uiweb::test::evaluate(*view, "document.getElementById('shown') ? 'yes' : 'no'") == "yes";
    })) << "the first page after warming did not show";
}

// A client quitting while the warm-up still loads the libraries starts no
// engine (the quit's own loop still runs the main queue); one uninstalled
// while the warm-up's page loads leaves nothing behind, and a later install
// serves its web views as ever.
TEST_F(WebEngineLoaderTest, AWarmUpCutShortByAQuitOrAnUninstallStartsNothing) {
    install(PELLAM_WEB_MODULE);
    warmLazyWebEngine();
    cancelLazyWebEngineWarmUp();
    ASSERT_TRUE(uiweb::test::waitFor([&] {
        driver.drain();
        return dispatch::poolIsIdle();
    })) << "the module's libraries did not load";
    runFor(0.5);
    EXPECT_FALSE(lazyWebEngineStarted()) << "a quitting client started the engine";
    warmLazyWebEngine();
    runFor(0.5);
    EXPECT_FALSE(lazyWebEngineStarted()) << "a warm-up asked for after the quit began started the engine";

    install(PELLAM_WEB_MODULE);
    warmLazyWebEngine();
    ASSERT_TRUE(uiweb::test::waitFor([&] {
        driver.drain();
        return lazyWebEngineStarted();
    })) << "warming did not start the engine";
    uninstallLazyWebEngine();
    EXPECT_FALSE(lazyWebEngineStarted());
    runFor(1);

    install(PELLAM_WEB_MODULE);
    auto view = std::make_shared<ui::WebView>(ui::Rect{{0, 0}, {320, 480}}, ui::WebContentKind::Mail);
    ASSERT_NE(view->engine(), nullptr);
    view->loadHTMLString("<p id='shown'>a page after the uninstall</p>", std::nullopt);
    EXPECT_TRUE(uiweb::test::waitFor([&] {
        driver.drain();
        return uiweb::test::evaluate(*view, "document.getElementById('shown') ? 'yes' : 'no'") == "yes";
    })) << "a page after the uninstall did not show";
}

// Where the module cannot be opened, web views get no engine and show
// nothing, and nothing of WebEngine comes into the process.
TEST_F(WebEngineLoaderTest, AModuleThatCannotBeOpenedLeavesWebViewsWithoutAnEngine) {
    Dl_info libc{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
    const struct {
        const char* what;
        std::filesystem::path module;
    } cases[] = {
        {"a missing file", "/nonexistent/pellam-web.so"},
        {"a library that is not the web module", libc.dli_fname},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install(c.module);
        for (int i = 0; i < 2; ++i) {
            ui::WebView view;
            EXPECT_EQ(view.engine(), nullptr);
        }
        EXPECT_FALSE(lazyWebEngineStarted());
        uninstallLazyWebEngine();
    }
    EXPECT_FALSE(mapsWebEngine());
}

}  // namespace
}  // namespace pellam::app

int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    pellam::app::prepareLazyWebEngine();
    QGuiApplication app(argc, argv);
    if (!pellam::ui::installShippedFonts()) return 1;
    int status = 0;
    {
        pellam::uiqt::QtRunLoop loop;
        status = RUN_ALL_TESTS();
        pellam::app::uninstallLazyWebEngine();
        // The pages go (they were let go later), and the profiles with the
        // last of them, while the application object is still here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return status;
}
