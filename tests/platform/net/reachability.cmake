pellam_add_test(reachability_tests LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReachabilityTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ReachabilityNetlinkTests.cpp
  DEPS pellam_net)
