# Writes OUTPUT, a C++ source that holds the PEM bundle INPUT as one string.
file(READ "${INPUT}" pem)
string(FIND "${pem}" ")pem\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
set(text "// Generated from ${INPUT} at build time.\n#include \"core/workspace/root_certificates.h\"\n\nnamespace workspace {\n\nstd::string_view compiled_roots() {\n    static constexpr char pem[] = R\"pem(${pem})pem\";\n    return {pem, sizeof pem - 1};\n}\n\n}  // namespace workspace\n")
file(WRITE "${OUTPUT}" "${text}")
