target_link_libraries(test_${area} PRIVATE pm_core pm_web_service_double)
