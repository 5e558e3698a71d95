# pellam_test_home: a fresh application home per test (TempHome).
add_library(pellam_test_home STATIC ${CMAKE_CURRENT_LIST_DIR}/TempHome.cpp)
target_include_directories(pellam_test_home PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pellam_test_home PUBLIC pellam_foundation)
