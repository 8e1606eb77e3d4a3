# The processing tests run the core with the recorder and talk to servers on
# loopback (a stand-in language-model server, the local web service).
pkg_check_modules(PM_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_processing PRIVATE pm_core PkgConfig::PM_TEST_HTTPLIB)
pm_name_speech_worker(test_processing)
