# Writes a C++ source that holds a text file's bytes, so scripts stay real .js files in the tree
# and reach the program unchanged. Run with -P:
#   cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -P embed_text.cmake
# The source defines `std::string_view <ns>::<name>()`.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace ${NAMESPACE} {\n"
  "namespace { constexpr char text[] = {${bytes}'\\0'}; }\n"
  "std::string_view ${FUNCTION}() { return {text, ${length}}; }\n"
  "}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
