# Reads src/layers.txt, the one table of src/'s folders and what each may
# include. Both the build (src/CMakeLists.txt adds the libraries in its order)
# and the include check (check-layers.cmake) read it through this function,
# so the two cannot disagree.

# pellam_read_layers(<table>)
# Sets in the caller's scope:
#   PELLAM_LAYERS              the folders, lowest first
#   PELLAM_LAYER_USES_<folder> every folder <folder> may include besides
#                              itself: the ones it names and what they may
#                              include in turn
#   PELLAM_LAYER_ERRORS        what is wrong with the table, one entry each
function(pellam_read_layers table)
  set(layers "")
  set(errors "")
  if(NOT EXISTS "${table}")
    set(PELLAM_LAYERS "" PARENT_SCOPE)
    set(PELLAM_LAYER_ERRORS "${table} is missing" PARENT_SCOPE)
    return()
  endif()
  # Comment lines are dropped before CMake splits the text into a list, so a
  # ';' in a comment cannot break a line in two.
  file(STRINGS "${table}" lines REGEX "^[ \t]*[^# \t]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*([A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*)[ \t]*:(.*)$")
      list(APPEND errors "${table}: cannot read the line \"${line}\" (expected \"folder: folders it builds on\")")
      continue()
    endif()
    set(folder "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_3}" rest)
    if(folder IN_LIST layers)
      list(APPEND errors "${table}: ${folder} is listed twice")
      continue()
    endif()
    set(uses "")
    if(NOT rest STREQUAL "")
      string(REGEX REPLACE "[ \t]+" ";" named "${rest}")
      foreach(dep IN LISTS named)
        if(dep STREQUAL folder)
          list(APPEND errors "${table}: ${folder} names itself")
        elseif(NOT dep IN_LIST layers)
          # Either a typo or a folder further down: both would let the build
          # order and the include rule drift apart.
          list(APPEND errors "${table}: ${folder} builds on ${dep}, which is not listed above it")
        else()
          list(APPEND uses ${dep} ${uses_${dep}})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES uses)
    endif()
    set(uses_${folder} "${uses}")
    set(PELLAM_LAYER_USES_${folder} "${uses}" PARENT_SCOPE)
    list(APPEND layers ${folder})
  endforeach()
  set(PELLAM_LAYERS "${layers}" PARENT_SCOPE)
  set(PELLAM_LAYER_ERRORS "${errors}" PARENT_SCOPE)
endfunction()

# pellam_layer_of(<out> <path relative to src/>)
# The deepest folder of PELLAM_LAYERS that holds the path, or "" when none
# does.
function(pellam_layer_of out path)
  set(best "")
  string(LENGTH "${best}" best_length)
  foreach(layer IN LISTS PELLAM_LAYERS)
    string(LENGTH "${layer}" length)
    string(FIND "${path}/" "${layer}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best "${layer}")
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()
