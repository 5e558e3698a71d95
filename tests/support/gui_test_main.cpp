// The test main for code that needs a QGuiApplication (text, bitmaps, the
// renderer): made once, on the thread that runs the tests, which is also the
// ui's main thread, with the shipped fonts installed.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QGuiApplication>

#include "platform/dispatch/Dispatch.h"
#include "platform/uigfx/Fonts.h"

int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    if (!pellam::ui::installShippedFonts()) return 1;
    return RUN_ALL_TESTS();
}
