# The updater's sources come in through pm_shell's glob; these are the
# libraries they need: HTTPS client, signature check, archive unpacking.
pkg_check_modules(PM_UPDATER_DEPS REQUIRED IMPORTED_TARGET libcurl libsodium libarchive)
target_link_libraries(pm_shell PUBLIC PkgConfig::PM_UPDATER_DEPS)
