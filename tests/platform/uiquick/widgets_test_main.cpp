// The test main for the renderer's one widget, the picture chooser: a
// QApplication (widgets need one) on the thread that runs the tests, which
// is also the ui's main thread.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QApplication>

#include "platform/dispatch/Dispatch.h"

int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
