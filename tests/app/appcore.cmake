# The shell's start-up, life cycle and sign-out run against the loopback
# service, in an engine store.
target_link_libraries(app_tests PRIVATE pellam_engine_test_support)
target_sources(app_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AppShellTestSupport.cpp)
