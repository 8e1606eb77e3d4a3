# End to end: the real program, started with its update settings taken from
# the test's environment, updated by a release that scripts/make-release
# made and the update host double serves. Two builds of the program differ
# only in the version they run as.
foreach(kind IN ITEMS old new)
  add_executable(pellimoor_update_${kind} "${CMAKE_CURRENT_SOURCE_DIR}/updater/program/main.cpp")
  target_link_libraries(pellimoor_update_${kind} PRIVATE pm_shell)
endforeach()
target_compile_definitions(pellimoor_update_old PRIVATE PM_TEST_PROGRAM_VERSION="0.1.3")
target_compile_definitions(pellimoor_update_new PRIVATE PM_TEST_PROGRAM_VERSION="0.2.0")

pkg_check_modules(PM_UPDATER_E2E REQUIRED IMPORTED_TARGET libcurl x11 libsodium libarchive gio-unix-2.0)
add_executable(test_updater_e2e "${CMAKE_CURRENT_SOURCE_DIR}/updater/e2e/update_e2e_test.cpp"
                                "${CMAKE_CURRENT_SOURCE_DIR}/e2e/app_session.cpp")
target_include_directories(test_updater_e2e PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(test_updater_e2e PRIVATE GTest::gtest_main pm_core pm_update_host
                      PkgConfig::PM_UPDATER_E2E)
add_dependencies(test_updater_e2e pellimoor pellimoor_update_old pellimoor_update_new update_host_tls)
target_compile_definitions(test_updater_e2e PRIVATE
  PM_PROGRAM="$<TARGET_FILE:pellimoor>"
  PM_TEST_OLD_PROGRAM="$<TARGET_FILE:pellimoor_update_old>"
  PM_TEST_NEW_PROGRAM="$<TARGET_FILE:pellimoor_update_new>"
  PM_TEST_TLS_DIR="${PM_UPDATE_HOST_TLS_DIR}"
  PM_TEST_MAKE_RELEASE="${PROJECT_SOURCE_DIR}/scripts/make-release")
# One program per D-Bus session (the application is single-instance): the
# test desktop's lock, as the end-to-end tests hold it.
gtest_discover_tests(test_updater_e2e
  DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS updater ENVIRONMENT "PM_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
             RESOURCE_LOCK test-desktop TIMEOUT 600)
