// Shorthands of the project text format for script code: operators, branch conditions, access modes,
// stack operations, conversions and data types by name ("Operator": "mul"), a property by "Class.Name"
// instead of its number in TExpLoadPropOffset, a class by name in TExpInvokeComponent, switch tables as
// arrays of distances, and a compact form with one text per instruction in a code list:
//   "frame 3"  "const.f 1.5"  "const.i 7"  "load 0"  "store 1"  "address 2"  "mul.f"  "add.i" (and the
//   other operators: sub div or and shl shr xor mod)  "jump -14"  "jump.ge.i 11" (lt gt le ge ne eq;
//   f i t r)  "switch MIN MAX DEFAULT D..."  "global.load 8 @lib"  "call @lib 0"
//   "return drop value args 1 @lib"  "drop" "dup" "model" "load32" "load8" "load64" "setter" "null" "nop"
//   "not" "iszero" "data" "propaddress"  "f2i" "i2f" "storage" "bindata" "vec3view" "vec4view"
//   "assign4" "assign1" "assignptr"  "component @x"  "propoffset TClass.Name" (or a number)  "addptr"
//   "modeldef 0"  "invoke TClass 2 push"  "newarray 1 float 4 4"  "element"  "rawelement mat4"  "concat"
//   "new @class"  "vcall 1"
// Reading side only: dump keeps writing the numbered core form, so a dump built again gives the same
// bytes. Single-threaded (tools).
#pragma once

#include <string>

namespace pel {

// Registers the hooks with the text format; call after the class table is registered.
void RegisterVmTextHooks();

// The character TKeyPress watches for a key name ("Left" is '<', "Space" ' ', "F1" 'p', "A" 'A'); false
// for a name no key has.
bool KeyCharacterOf(const std::string& name, char& character);

}  // namespace pel
