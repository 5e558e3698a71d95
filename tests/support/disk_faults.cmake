# pellam_disk_faults: a disk that fails on purpose, under the store (a SQLite
# VFS shim) and under the atomic file writer.
find_package(SQLite3 REQUIRED)
add_library(pellam_disk_faults STATIC ${CMAKE_CURRENT_LIST_DIR}/DiskFaults.cpp)
target_include_directories(pellam_disk_faults PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pellam_disk_faults PUBLIC pellam_foundation SQLite::SQLite3)
