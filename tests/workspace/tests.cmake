# Recording for real through the commands. These tests play into the test
# sound server's default sink and microphone feed, so they take the same
# resource lock as every other test that does.
file(GLOB pm_workspace_capture_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/capture/*.cpp")
if(pm_workspace_capture_sources)
  pkg_check_modules(PM_TEST_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libpulse)
  add_executable(test_workspace_capture ${pm_workspace_capture_sources})
  target_include_directories(test_workspace_capture PRIVATE "${CMAKE_CURRENT_LIST_DIR}/..")
  target_link_libraries(test_workspace_capture PRIVATE GTest::gtest_main pm_core
                        PkgConfig::PM_TEST_HTTPLIB PkgConfig::PM_TEST_AV)
  pm_name_speech_worker(test_workspace_capture)
  gtest_discover_tests(test_workspace_capture
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS workspace RESOURCE_LOCK test-desktop)
endif()
