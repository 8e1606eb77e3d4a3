# The workspace tests run a small web service of their own on loopback.
pkg_check_modules(PM_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_${area} PRIVATE pm_core PkgConfig::PM_TEST_HTTPLIB)
