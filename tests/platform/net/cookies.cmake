pellam_add_test(pellam_net_cookie_tests LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CookieTests.cpp
  DEPS pellam_net pellam_test_log)
