# The object store's own tests (the predicate tests declare themselves apart).
file(GLOB PELLAM_STORE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Tests.cpp)
list(FILTER PELLAM_STORE_TEST_SOURCES EXCLUDE REGEX "/Predicate[^/]*Tests\\.cpp$")
pellam_add_test(store_tests LABEL store TIMEOUT 300
  SOURCES ${PELLAM_STORE_TEST_SOURCES}
  DEPS pellam_store)

# The process the crash-safety test kills while it saves.
add_executable(store_crash_writer ${CMAKE_CURRENT_SOURCE_DIR}/StoreCrashWriter.cpp)
target_link_libraries(store_crash_writer PRIVATE pellam_store)
add_dependencies(store_tests store_crash_writer)
target_compile_definitions(store_tests PRIVATE PELLAM_STORE_CRASH_WRITER="$<TARGET_FILE:store_crash_writer>")
