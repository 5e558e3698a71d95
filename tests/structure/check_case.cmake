# One case of the layer check: copies a src/ tree into a scratch folder,
# changes one file, runs cmake/check-layers.cmake on the copy and wants it to
# pass (EXPECT empty) or to fail with a report matching EXPECT.
#
#   -DCHECKER=<check-layers.cmake> -DSOURCE=<a src folder> -DWORK=<scratch>
#   -DFILE=<path under src/> -DOLD=<text to replace, empty to append a line>
#   -DNEW=<the new text> -DEXPECT=<regex or empty>
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SOURCE}/" DESTINATION "${WORK}/src")
# A header beside src/, for an include that climbs out of it.
file(WRITE "${WORK}/outside.h" "#pragma once\n")

if(NOT "${FILE}" STREQUAL "")
  set(target "${WORK}/src/${FILE}")
  if(NOT "${OLD}" STREQUAL "")
    file(READ "${target}" content)
    string(FIND "${content}" "${OLD}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the case expects \"${OLD}\" in ${FILE}")
    endif()
    string(REPLACE "${OLD}" "${NEW}" content "${content}")
    file(WRITE "${target}" "${content}")
  else()
    get_filename_component(folder "${target}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(APPEND "${target}" "${NEW}\n")
  endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DPELLAM_SRC=${WORK}/src -P ${CHECKER}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if("${EXPECT}" STREQUAL "")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the check failed on a tree that follows its table")
  endif()
elseif(status EQUAL 0)
  message(FATAL_ERROR "the check passed; it should have reported: ${EXPECT}")
elseif(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "the check failed, but without reporting: ${EXPECT}")
else()
  file(REMOVE_RECURSE "${WORK}")
endif()
