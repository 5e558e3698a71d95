// The test main for web views on WebEngine: the content scheme registered
// and WebEngine prepared before the application object, the main queue on
// the Qt loop, and the engine gone before the application object goes.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include "platform/dispatch/Dispatch.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiweb/WebEngine.h"

int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    pellam::uiweb::prepareWebEngine();
    QGuiApplication app(argc, argv);
    if (!pellam::ui::installShippedFonts()) return 1;
    int status = 0;
    {
        pellam::uiqt::QtRunLoop loop;
        status = RUN_ALL_TESTS();
        pellam::uiweb::uninstallWebEngine();
        // The pages go (they were let go later), and the profiles with the
        // last of them, while the application object is still here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return status;
}
