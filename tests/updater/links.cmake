# The updater's tests: the update component in pm_shell, the update host
# double and its test CA, libarchive for crafting bundles.
target_link_libraries(test_${area} PRIVATE pm_shell pm_update_host)
add_dependencies(test_${area} update_host_tls)
target_compile_definitions(test_${area} PRIVATE
  PM_TEST_TLS_DIR="${PM_UPDATE_HOST_TLS_DIR}"
  PM_TEST_MAKE_RELEASE="${PROJECT_SOURCE_DIR}/scripts/make-release")
