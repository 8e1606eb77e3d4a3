target_link_libraries(test_recorder PRIVATE pm_recorder)
target_link_libraries(test_recorder PRIVATE PkgConfig::PM_RECORDER_GTK)
# The panel driver gives the typed letters keys of their own on its X server.
pkg_check_modules(PM_TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(test_recorder PRIVATE PkgConfig::PM_TEST_X11)
