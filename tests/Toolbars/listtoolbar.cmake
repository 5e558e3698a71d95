# The list's triage toolbar buttons and the triage buttons' animations, on
# the ui model (the swaps read message records from a store of their own).
pellam_add_test(listtoolbar_tests LABEL ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ListToolbarButtonsTests.cpp ${CMAKE_CURRENT_LIST_DIR}/TriageAnimationTests.cpp
  DEPS pellam_toolbars pellam_test_home)
