# pellam_engine_test_support: the store an engine test works in, the engine
# fixture over the loopback service, and the one order an engine world ends in.
add_library(pellam_engine_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/EngineStore.cpp)
target_include_directories(pellam_engine_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pellam_engine_test_support PUBLIC pellam_mailprocessing pellam_nerit_test_support)
