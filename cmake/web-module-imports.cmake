# cmake -DNM=<nm> -DMODULE=<web module> -DOUT=<file> -P web-module-imports.cmake
# Writes the options that make an executable's link define every symbol of
# ours that the web module leaves undefined (cmake/PellamWebModule.cmake):
# one -Wl,--require-defined a symbol, a response file for the compiler's
# driver. The module's other undefined symbols are
# its shared libraries' (Qt, the C++ library, the log).
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(options "")
foreach(line IN LISTS lines)
  # "                 U _ZN6pellam2ui7WebView16setEngineFactoryE..."
  if(line MATCHES "^ *U ([^ @]*6pellam[^ @]*)$")
    string(APPEND options "-Wl,--require-defined=${CMAKE_MATCH_1}\n")
  endif()
endforeach()
# Rewritten only when it changes, so the executable relinks only then.
file(WRITE ${OUT}.new "${options}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
file(REMOVE ${OUT}.new)
