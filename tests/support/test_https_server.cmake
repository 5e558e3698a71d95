# pellam_test_https_server: throw-away certificates and a loopback HTTPS server
# for tests. Debian's cpp-httplib is a compiled library built with OpenSSL.
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(pellam_test_https_server STATIC ${CMAKE_CURRENT_LIST_DIR}/TestHttpsServer.cpp)
target_include_directories(pellam_test_https_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(pellam_test_https_server PUBLIC CPPHTTPLIB_OPENSSL_SUPPORT)
if(NOT TARGET pellam_test_certificates)
  message(FATAL_ERROR "the tests need the tools (PELLAM_BUILD_TOOLS=ON)")
endif()
target_link_libraries(pellam_test_https_server PUBLIC
  pellam_test_certificates PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
