// The main of the application's end-to-end tests: a QGuiApplication on the
// platform the environment names (xcb on the test's own Xvfb display), the
// shipped fonts measured by Qt, and the bundle's images, as the
// application's own main sets them up.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QGuiApplication>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"

int main(int argc, char** argv) {
    using namespace pellam;
    dispatch::bindMainThread();
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    if (!ui::installShippedFonts()) return 1;
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    return RUN_ALL_TESTS();
}
