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
