#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QCoreApplication>

#include "platform/dispatch/Dispatch.h"

// As the shared test main, with the one Qt application object a process may
// have, made on the main thread before any test.
int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
