# Writes a C++ source holding the bytes of a script, so the application carries the text it
# was built with. Run at build time: cmake -DINPUT=<script> -DOUTPUT=<source> -P <this file>.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# One line of the script a line of the source.
string(REPLACE "'\\x0a'," "'\\x0a',\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time; do not edit.\n"
"#include \"Service/EmbeddedServiceScript.h\"\n\n"
"namespace\n{\n\n"
"constexpr char kBytes[] = {\n${bytes}\n};\n\n"
"} // namespace\n\n"
"QByteArray EmbeddedServiceScript::bytes()\n{\n"
"    return QByteArray::fromRawData(kBytes, ${length});\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
