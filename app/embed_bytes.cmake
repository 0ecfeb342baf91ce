# Writes a C++ source holding the bytes of INPUT as pel::kDemoProject (cmake -DINPUT=... -DOUTPUT=... -P).
# Without INPUT the array is empty and the player has no built-in demo.
set(bytes "")
set(size 0)
if(DEFINED INPUT AND EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes per line keeps the generated file readable in a diff.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the built-in demo project; do not edit.\n"
  "#include \"app/demo_project.h\"\n\n"
  "namespace pel {\n\n"
  "const uint8_t kDemoProject[] = {\n  ${bytes}0};\n"
  "const size_t kDemoProjectSize = ${size};\n\n"
  "}  // namespace pel\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
