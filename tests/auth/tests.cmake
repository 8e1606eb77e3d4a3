# A process that ends while its web-service reads are under way.
add_executable(pm_requests_at_exit "${CMAKE_CURRENT_SOURCE_DIR}/support/requests_at_exit.cpp")
target_link_libraries(pm_requests_at_exit PRIVATE pm_core)
add_dependencies(test_auth pm_requests_at_exit)
target_compile_definitions(test_auth PRIVATE
  PM_REQUESTS_AT_EXIT="$<TARGET_FILE:pm_requests_at_exit>")
