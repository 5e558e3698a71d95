# pellam_nerit_test_support: the loopback mail service, a fresh home pointed at
# it and an observable stand-in for the session, for engine tests.
find_package(nlohmann_json REQUIRED)
if(NOT TARGET pellam_test_service)
  message(FATAL_ERROR "the tests need the tools (PELLAM_BUILD_TOOLS=ON)")
endif()
add_library(pellam_nerit_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/NeritTestSupport.cpp)
target_include_directories(pellam_nerit_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pellam_nerit_test_support PUBLIC
  pellam_nerit pellam_datamodel pellam_keychain pellam_test_home pellam_test_log pellam_test_service
  GTest::gtest nlohmann_json::nlohmann_json)
