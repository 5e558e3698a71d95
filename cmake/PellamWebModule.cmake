# The web views' layer as a module that the application opens with its first
# web view, so that a start which shows no page loads none of WebEngine
# (src/platform/uiweb/WebEngineModule.h).
#
# The module holds the layer's own objects only. What they use of the layers
# below (the ui model, the renderer's host, the cookie store, the queues, the
# log) stays undefined in it and is bound, when it is opened, to the
# executable's: one main queue, one factory, one cookie store in the
# process. So the executable that opens it exports its symbols, and its link
# pulls in every symbol the module needs from the static layers, whether or
# not the executable's own code uses it; a symbol missing there fails that
# link rather than the first web view.

# pellam_add_web_module(<target> LAYER <static layer> LIBS <shared libraries>...)
function(pellam_add_web_module target)
  cmake_parse_arguments(ARG "" "LAYER" "LIBS" ${ARGN})
  add_library(${target} MODULE $<TARGET_OBJECTS:${ARG_LAYER}>)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME pellam-web)
  # The symbols of ours it leaves to the executable, as link options that
  # require each to be defined there.
  set(imports ${CMAKE_CURRENT_BINARY_DIR}/${target}-imports.rsp)
  add_custom_command(OUTPUT ${imports}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${target}> -DOUT=${imports}
      -P ${PROJECT_SOURCE_DIR}/cmake/web-module-imports.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/web-module-imports.cmake
    COMMENT "Listing what the web module takes from the executable"
    VERBATIM)
  add_custom_target(${target}_imports DEPENDS ${imports})
  set_property(GLOBAL PROPERTY PELLAM_WEB_MODULE ${target})
  set_property(GLOBAL PROPERTY PELLAM_WEB_MODULE_IMPORTS ${imports})
endfunction()

# pellam_web_module_host(<executable>)
# An executable that opens the web module: it exports its symbols, holds all
# that the module takes from it, and is built with the module.
function(pellam_web_module_host target)
  get_property(module GLOBAL PROPERTY PELLAM_WEB_MODULE)
  get_property(imports GLOBAL PROPERTY PELLAM_WEB_MODULE_IMPORTS)
  if(NOT module)
    message(FATAL_ERROR "pellam_web_module_host(${target}): no web module is defined yet")
  endif()
  add_dependencies(${target} ${module} ${module}_imports)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${imports})
  target_link_options(${target} PRIVATE "@${imports}")
endfunction()
