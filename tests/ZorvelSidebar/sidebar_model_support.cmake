# The skin, text and host-protocol tests share a fixture (images with pixels
# for chosen names, a stand-in facade) and read what the sidebar logs.
target_sources(sidebar_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/SidebarModelFixture.cpp)
target_link_libraries(sidebar_tests PRIVATE pellam_test_log)
