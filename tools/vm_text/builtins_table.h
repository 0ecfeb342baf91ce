// The built-in functions of the script language by name: for each, the function number compiled into
// FunctionKind, the instruction class that runs it, its parameter types and its result. The compiler
// checks calls against it, the text format accepts the names for FunctionKind, and the reference
// documentation is generated from it. Read-only after start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel::script {

struct TBuiltin {
  const char* Name;
  uint8_t Kind;
  const char* InstructionClass;  // TExpFuncCall, TExpPointerFuncCall or TExpMat4FuncCall
  // One letter per parameter, and the result: f float, i int, s text, m model (any component), b the
  // address of a binary property, a an array, 4 mat4, 2 3 v vec2 vec3 vec4, - none (result only).
  const char* Params;
  char Result;
  const char* Meaning;
};

const std::vector<TBuiltin>& Builtins();
// The entry with this name, or null.
const TBuiltin* FindBuiltin(const std::string& name);
// The entry with this function number, or null.
const TBuiltin* BuiltinOfKind(int kind);

}  // namespace pel::script
