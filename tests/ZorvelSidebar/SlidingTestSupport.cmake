# The container's and facade's tests read the log lines and use a fresh
# application home.
target_link_libraries(sidebar_tests PRIVATE pellam_test_log pellam_test_home)

# The sample host in a real (offscreen) window: a click opens the drawer and
# a drag closes it.
if(TARGET pellam-sidebar-host)
  add_test(NAME sidebar_sample_host_smoke COMMAND pellam-sidebar-host --smoke)
  set_tests_properties(sidebar_sample_host_smoke PROPERTIES
    LABELS sidebar TIMEOUT 60
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QSG_RENDER_LOOP=basic")
endif()
