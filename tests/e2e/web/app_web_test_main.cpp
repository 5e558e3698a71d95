// The main of the application's scenarios with its web engine: as the
// application's own main sets up (Qt's messages in the log, the web
// engine's needs before the application object, the shipped fonts measured
// by Qt, the bundle's images), with web views opening the engine from its
// module with the first of them, as the client's do.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QGuiApplication>

#include "app/main/WebEngineLoader.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiqt/QtMessageLog.h"

int main(int argc, char** argv) {
    using namespace pellam;
    dispatch::bindMainThread();
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    uiqt::routeQtMessagesToLog();
    app::prepareLazyWebEngine();
    QGuiApplication app(argc, argv);
    if (!ui::installShippedFonts()) return 1;
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    app::installLazyWebEngine({"pellam.test", &net::CookieStorage::sharedStorage()}, PELLAM_WEB_MODULE);
    const int status = RUN_ALL_TESTS();
    app::uninstallLazyWebEngine();
    return status;
}
