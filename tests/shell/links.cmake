target_link_libraries(test_shell PRIVATE pm_shell)
# The asset tests compress fixtures of their own.
pkg_check_modules(PM_TEST_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(test_shell PRIVATE PkgConfig::PM_TEST_BROTLIENC)
