target_link_libraries(test_shell PRIVATE pm_shell)
# The asset tests compress fixtures of their own.
pkg_check_modules(PM_TEST_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(test_shell PRIVATE PkgConfig::PM_TEST_BROTLIENC)
# The mark shortcut's portal road runs against a stand-in desktop portal.
target_compile_definitions(test_shell PRIVATE PM_PORTAL_STANDIN="$<TARGET_FILE:portal_standin>")
add_dependencies(test_shell portal_standin)
