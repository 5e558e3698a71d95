# The object store's own tests (the predicate tests declare themselves apart).
file(GLOB PELLAM_STORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Tests.cpp)
list(FILTER PELLAM_STORE_TEST_SOURCES EXCLUDE REGEX "/Predicate[^/]*Tests\\.cpp$")
pellam_add_test(store_tests LABEL store TIMEOUT 300
  SOURCES ${PELLAM_STORE_TEST_SOURCES}
  DEPS pellam_store)
