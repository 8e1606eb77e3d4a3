# Recording for real needs the test sound server's default devices to itself:
# every test that plays into pm_speakers or pm_mic_in, or records the
# defaults, takes the resource lock "test-desktop", which every test that
# plays into the sound server or runs the program shares.
file(GLOB pm_capture_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/capture/*.cpp")
add_executable(test_recorder_capture ${pm_capture_sources})
target_include_directories(test_recorder_capture PRIVATE "${CMAKE_CURRENT_LIST_DIR}/..")
target_link_libraries(test_recorder_capture PRIVATE GTest::gtest_main pm_recorder)
gtest_discover_tests(test_recorder_capture
  DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS recorder RESOURCE_LOCK test-desktop)
