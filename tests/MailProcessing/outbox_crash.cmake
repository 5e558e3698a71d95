# The child of the Outbox crash test: it seeds an Outbox or sends it, and the
# test kills it at random points and starts it again.
add_executable(outbox_crash_child ${CMAKE_CURRENT_LIST_DIR}/OutboxCrashChild.cpp)
target_link_libraries(outbox_crash_child PRIVATE pellam_mailprocessing pellam_disk_faults)
add_dependencies(mailprocessing_tests outbox_crash_child)
target_compile_definitions(mailprocessing_tests PRIVATE
  PELLAM_OUTBOX_CRASH_CHILD="$<TARGET_FILE:outbox_crash_child>")
