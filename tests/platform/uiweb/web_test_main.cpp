// The test main for web views on WebEngine: the content scheme registered
// and WebEngine prepared before the application object, the main queue on
// the Qt loop, and the engine gone before the application object goes.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include "platform/dispatch/Dispatch.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiweb/WebEngine.h"

namespace {

#ifdef PELLAM_WEB_TESTS_MAP_MAKER_HOSTS
// Tests of pages under the maker's own names: the engine takes them to the
// double on this machine, and takes its certificate, whose authority is the
// double's own. As arguments of the application: the engine splits those of
// its environment variable at every blank, a rule's among them.
constexpr const char* kEngineArguments[] = {
    "--webEngineArgs", "--host-resolver-rules=MAP *.pellam.test 127.0.0.1", "--ignore-certificate-errors"};
#else
constexpr const char* kEngineArguments[] = {"--webEngineArgs"};
#endif

}  // namespace

int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    pellam::uiweb::prepareWebEngine();
    // What is left after the test framework's own, then the engine's.
    std::vector<char*> arguments(argv, argv + argc);
    for (const char* argument : kEngineArguments) arguments.push_back(const_cast<char*>(argument));
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QGuiApplication app(count, arguments.data());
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
