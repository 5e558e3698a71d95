# The compose crash test: Send tapped in a child process on the ui model,
# killed at random points after the tap and started again. An engine test
# (its label and weight are the Outbox crash test's), so not one of the
# screen's ui tests.
# Not in the ThreadSanitizer tree: its child alone would bring the whole ui
# stack into a tree that otherwise builds no screen, for a test about what a
# kill leaves on disk, which the AddressSanitizer run checks; the Outbox
# crash test keeps the engine's side of a kill under ThreadSanitizer.
if(PELLAM_SANITIZE STREQUAL "thread")
  return()
endif()
add_executable(compose_crash_child ${CMAKE_CURRENT_LIST_DIR}/ComposeCrashChild.cpp)
target_link_libraries(compose_crash_child PRIVATE pellam_messagecompose)
target_include_directories(compose_crash_child PRIVATE ${PROJECT_SOURCE_DIR}/tests)
pellam_add_test(messagecompose_crash_tests LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComposeSendCrashTests.cpp
  DEPS pellam_nerit_test_support)
add_dependencies(messagecompose_crash_tests compose_crash_child)
target_compile_definitions(messagecompose_crash_tests PRIVATE
  PELLAM_COMPOSE_CRASH_CHILD="$<TARGET_FILE:compose_crash_child>")
pellam_heavy_tests(messagecompose_crash_tests PROCESSORS 2 TIMEOUT 900
  TESTS ComposeSendCrashTest.KilledAfterSendTheMessageIsKeptWholeAndGoesOnceUnlessOnItsWay)
