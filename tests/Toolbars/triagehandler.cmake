# The handler behind the triage buttons and the move picker, on the ui model
# with the real triager over the engine's store.
pellam_add_test(toolbars_tests LABEL ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ZPToolbarActionsTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ZPFolderListViewControllerTests.cpp
  DEPS pellam_toolbars pellam_engine_test_support pellam_test_home pellam_disk_faults)
