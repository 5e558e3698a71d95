# The reset and end-of-life tests work against the engine's store and the
# loopback storage service.
target_link_libraries(app_tests PRIVATE pellam_engine_test_support)
