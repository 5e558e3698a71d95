# pellam_test_log: LogCapture, the lines logged while a test runs.
add_library(pellam_test_log STATIC ${CMAKE_CURRENT_LIST_DIR}/LogCapture.cpp)
target_include_directories(pellam_test_log PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pellam_test_log PUBLIC pellam_foundation)
