pellam_add_test(pellam_test_https_server_test LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_https_server_test.cpp
  DEPS pellam_test_https_server)
