# The processing tests run the core with the recorder and talk to servers on
# loopback (a stand-in language-model server, the local web service).
pkg_check_modules(PM_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_processing PRIVATE pm_core PkgConfig::PM_TEST_HTTPLIB)
# Transcription starts the speech worker, which the program finds beside
# itself; the test program is elsewhere and names it.
add_dependencies(test_processing pellimoor_speech)
target_compile_definitions(test_processing PRIVATE
  PM_SPEECH_WORKER="$<TARGET_FILE:pellimoor_speech>")
