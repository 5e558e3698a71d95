pellam_add_test(pellam_test_https_server_test LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_https_server_test.cpp
  DEPS pellam_test_https_server)

find_package(ZLIB REQUIRED)
pellam_add_test(pellam_net_http_tests LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpClientTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MultipartTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ServiceHostsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TrustStoreTests.cpp
  DEPS pellam_net pellam_test_https_server pellam_test_home pellam_test_log ZLIB::ZLIB)
