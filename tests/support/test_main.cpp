#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"

int main(int argc, char** argv) {
    // The thread that runs the tests is the main thread: main-queue blocks run
    // on it whenever a test runs the plain loop.
    pellam::dispatch::bindMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
