# The workspace tests run a small web service of their own on loopback and
# decode recorded voice notes with FFmpeg.
pkg_check_modules(PM_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(PM_TEST_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(test_${area} PRIVATE pm_core PkgConfig::PM_TEST_HTTPLIB PkgConfig::PM_TEST_AV)
