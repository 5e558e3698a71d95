# Helpers shared by every layer's CMakeLists.txt.

# The folders of src/, lowest first, and what each may include: src/ adds its
# libraries and tests/ its test folders in this order.
include(${CMAKE_CURRENT_LIST_DIR}/PellamLayers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PellamWebModule.cmake)
pellam_read_layers(${PROJECT_SOURCE_DIR}/src/layers.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/layers.txt)
if(PELLAM_LAYER_ERRORS)
  string(REPLACE ";" "\n" errors "${PELLAM_LAYER_ERRORS}")
  message(FATAL_ERROR "${errors}")
endif()

# Precompiled headers: the standard and third-party headers nearly every
# source includes, parsed once per target instead of once per source. Off by
# default (ccache cannot reuse them); scripts/test turns it on for its
# clean-tree builds. Only headers whose meaning no target's definitions change
# (spdlog's do: it follows its target's SPDLOG_* definitions).
option(PELLAM_PCH "Precompile the common standard and third-party headers" OFF)
set(PELLAM_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <unordered_map> <variant> <vector>
  <nlohmann/json.hpp>)

# Unity builds: a target's sources compiled eight to a translation unit, so
# that the headers and templates they share are compiled once per eight
# instead of once per source. Off by default; scripts/test turns it on for its
# sanitizer trees, whose clean builds are the longest part of a run (the ASan
# tree's takes a third less processor time so). The Release tree it builds
# stays one source a unit, as users build it, and so still checks that the
# application's sources include what they use. Sources that cannot share a
# unit (names of their own that another source of the target defines too)
# are listed in cmake/PellamUnityAlone.cmake.
option(PELLAM_UNITY "Compile each target's sources eight to a translation unit" OFF)
include(${CMAKE_CURRENT_LIST_DIR}/PellamUnityAlone.cmake)

function(pellam_unity target)
  if(NOT PELLAM_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${path}")
    if(path IN_LIST PELLAM_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# pellam_add_layer(<target> SOURCES ... DEPS ...)
# One static library per folder of src/layers.txt; headers are included as
# "<folder>/<File>.h" relative to src/. src/CMakeLists.txt checks its links
# against the table.
function(pellam_add_layer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  pellam_layer_of(layer "${folder}")
  if(layer STREQUAL "")
    message(FATAL_ERROR "${target}: src/${folder} is in no folder of src/layers.txt")
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES PELLAM_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY PELLAM_LAYER_TARGETS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(PELLAM_PCH)
    target_precompile_headers(${target} PRIVATE ${PELLAM_PCH_HEADERS})
  endif()
  pellam_unity(${target})
endfunction()

# pellam_add_test(<name> LABEL <label> SOURCES ... DEPS ... [ENV ...] [NO_MAIN] [XVFB]
#                 [RENDERER offscreen|xvfb] [TIMEOUT s])
# A GoogleTest executable whose cases are discovered when ctest runs and carry
# the layer's label, so that `ctest -L <label>` runs one layer.
# RENDERER: the test draws Qt Quick windows, offscreen or in real windows on
# an X display of its own, on the renderer scripts/with-renderer chooses
# (the synchronous software one, or the threaded OpenGL one a user gets when
# PELLAM_RENDERER=threaded).
function(pellam_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN;XVFB" "LABEL;TIMEOUT;RENDERER" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "pellam_add_test(${name}) needs a LABEL")
  endif()
  # A time-out stops a test that hangs; a test that is only slow, on a busy
  # machine running many at once, should still finish.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pellam_test_main GTest::gtest GTest::gmock)
  endif()
  if(PELLAM_PCH)
    target_precompile_headers(${name} PRIVATE ${PELLAM_PCH_HEADERS} <gtest/gtest.h>)
  endif()
  pellam_unity(${name})
  if(ARG_LABEL IN_LIST PELLAM_TSAN_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  # Several VAR=value pairs cannot pass through the discovered tests'
  # ENVIRONMENT property (the list is split on the way), so the test runs
  # under env(1) with them instead; discovery sees them too.
  # XVFB: the test shows real windows, each run on an X display of its own.
  set(emulator "")
  if(ARG_RENDERER)
    list(APPEND emulator "${PROJECT_SOURCE_DIR}/scripts/with-renderer" ${ARG_RENDERER})
  elseif(ARG_XVFB)
    list(APPEND emulator "${PROJECT_SOURCE_DIR}/scripts/with-xvfb")
  endif()
  if(ARG_ENV)
    list(APPEND emulator env ${ARG_ENV})
  endif()
  if(emulator)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# pellam_heavy_tests(<target> PROCESSORS <n> TIMEOUT <s> TESTS <Suite.Case> ...)
# Cases of <target> that build large data sets or run processes of their own.
# On a machine running many tests at once they take many times what they
# take alone, so each holds <n> of ctest's job slots while it runs and gets
# its own time-out. They also start first: a fresh tree has no times of
# earlier runs, so ctest would start them in the order they were declared,
# and one of several minutes started late is the last to end a whole run.
# Their cost is their time-out, the longest the project lets any take. The
# cases are discovered only when ctest runs, so the properties go in a file
# that ctest reads after the discovery (it ignores a name it does not know).
function(pellam_heavy_tests target)
  cmake_parse_arguments(ARG "" "PROCESSORS;TIMEOUT" "TESTS" ${ARGN})
  if(NOT ARG_PROCESSORS OR NOT ARG_TIMEOUT OR NOT ARG_TESTS)
    message(FATAL_ERROR "pellam_heavy_tests(${target}) needs PROCESSORS, TIMEOUT and TESTS")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_heavy.cmake")
  set(body "")
  foreach(test IN LISTS ARG_TESTS)
    string(APPEND body
      "set_tests_properties(\"${test}\" PROPERTIES PROCESSORS ${ARG_PROCESSORS} TIMEOUT ${ARG_TIMEOUT}"
      " COST ${ARG_TIMEOUT})\n")
  endforeach()
  file(WRITE "${script}" "${body}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
