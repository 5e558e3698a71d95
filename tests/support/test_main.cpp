#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "platform/dispatch/Dispatch.h"

int main(int argc, char** argv) {
    // The thread that runs the tests is the main thread: main-queue blocks run
    // on it whenever a test runs the plain loop.
    pellam::dispatch::bindMainThread();
    // The logger is made here, before any other thread runs, as the
    // application's start makes it: otherwise whichever pool thread logs
    // first makes it inside the logging library, where ThreadSanitizer cannot
    // see the other threads wait for it.
    spdlog::default_logger_raw();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
