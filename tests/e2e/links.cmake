# The end-to-end harness drives the real program through WebKitWebDriver.
pkg_check_modules(PM_E2E_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PM_E2E_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(test_e2e PRIVATE pm_core PkgConfig::PM_E2E_CURL PkgConfig::PM_E2E_X11)
target_compile_definitions(test_e2e PRIVATE PM_PROGRAM="$<TARGET_FILE:pellimoor>")
add_dependencies(test_e2e pellimoor)
# One program per D-Bus session (the application is single-instance), and the
# tests play speech into the test sound server as the capture tests do: all of
# them share the test desktop's lock.
set(pm_area_properties RESOURCE_LOCK test-desktop TIMEOUT 600)
# The tray is read and clicked over the session bus, as a panel would.
pkg_check_modules(PM_E2E_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(test_e2e PRIVATE PkgConfig::PM_E2E_GIO)
# The local web service runs inside the test, at the program's web base URL.
target_link_libraries(test_e2e PRIVATE pm_web_service_double)
# The review records a call from the test sound server.
pkg_check_modules(PM_E2E_PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(test_e2e PRIVATE PkgConfig::PM_E2E_PULSE)
# The mark shortcut's portal road runs against a stand-in desktop portal.
target_compile_definitions(test_e2e PRIVATE PM_PORTAL_STANDIN="$<TARGET_FILE:portal_standin>")
add_dependencies(test_e2e portal_standin)
# A screen reader's view of the page is read over the accessibility bus.
pkg_check_modules(PM_E2E_ATSPI REQUIRED IMPORTED_TARGET atspi-2)
target_link_libraries(test_e2e PRIVATE PkgConfig::PM_E2E_ATSPI)
