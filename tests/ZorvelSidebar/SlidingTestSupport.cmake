# The container's and facade's tests read the log lines and use a fresh
# application home.
target_link_libraries(sidebar_tests PRIVATE pellam_test_log pellam_test_home)
