# The store and the atomic writer on a disk that fails on purpose.
pellam_add_test(store_disk_fault_tests LABEL store
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StoreDiskFaults.cpp
  DEPS pellam_store pellam_disk_faults)
