/*
 * Holds the table of built-in functions and finds its entries by name or by function number. The
 * table is built on the first call of Builtins and never changes afterwards, so pointers to its
 * entries stay valid until the program ends. Both lookups walk the table from the top and return
 * the first match, which is why names and numbers must be unique.
 */
#include "tools/vm_text/builtins_table.h"

namespace pel::script {

const std::vector<TBuiltin>& Builtins() {
  // This class runs the functions that yield a float, an int or nothing, whatever they take as
  // parameters.
  static const char* kF = "TExpFuncCall";
  // This class runs the functions whose result is a text or a model.
  static const char* kP = "TExpPointerFuncCall";
  // This class runs the functions that take or return a matrix or build a vector.
  static const char* kM = "TExpMat4FuncCall";
  // A row reads name, function number, instruction class, parameter letters, result letter,
  // meaning. For example clamp is number 18, takes three floats ("fff") and returns a float, while
  // copyText takes a text and two ints ("sii") and returns a text. The numbers run from 0 to 51 in
  // row order, but the lookups compare the Kind field and not the position. A number is what a
  // built project stores, so renumbering a row changes the meaning of blocks already written.
  static const std::vector<TBuiltin> table = {
      {"sin", 0, kF, "f", 'f', "sine of x (radians)"},
      {"sqrt", 1, kF, "f", 'f', "square root; NaN for a negative x"},
      {"cos", 2, kF, "f", 'f', "cosine of x (radians)"},
      {"abs", 3, kF, "f", 'f', "x without its sign"},
      {"random", 4, kF, "", 'f', "a random number in [0, 1)"},
      {"frac", 5, kF, "f", 'f', "x minus its whole part, with the sign of x"},
      {"exp", 6, kF, "f", 'f', "e to the power x"},
      {"tan", 7, kF, "f", 'f', "tangent of x (radians)"},
      {"ceil", 8, kF, "f", 'f', "the smallest whole number not below x"},
      {"floor", 9, kF, "f", 'f', "the largest whole number not above x"},
      {"acos", 10, kF, "f", 'f', "arc cosine"},
      {"asin", 11, kF, "f", 'f', "arc sine"},
      {"log2", 12, kF, "f", 'f', "logarithm to base 2"},
      {"round", 13, kF, "f", 'i', "x rounded to the nearest integer, ties to even"},
      {"randomSpread", 14, kF, "ff", 'f', "a random number around center, within spread"},
      {"atan2", 15, kF, "ff", 'f', "the angle of the point (x, y), arguments y then x"},
      {"simplexNoise2", 16, kF, "ff", 'f', "simplex noise at (x, y)"},
      {"simplexNoise3", 17, kF, "fff", 'f', "simplex noise at (x, y, z)"},
      {"clamp", 18, kF, "fff", 'f', "x limited to low..high (low is tested first)"},
      {"pow", 19, kF, "ff", 'f', "base to the power exponent"},
      {"centerCursor", 20, kF, "", '-', "moves the mouse pointer to the middle of the window"},
      {"swapRandomSeed", 21, kF, "f", 'f', "sets the random seed and returns the previous one"},
      {"requestExit", 22, kF, "", '-', "ends the program after this frame"},
      {"joystickAxis", 23, kF, "ii", 'f', "position -1..1 of an axis of a joystick"},
      {"joystickButton", 24, kF, "ii", 'i', "1 while a button of a joystick is down"},
      {"joystickHat", 25, kF, "i", 'f', "the point-of-view hat in degrees, -1 when centred"},
      {"secondsOfDay", 26, kF, "", 'i', "local time of day in seconds"},
      {"textLength", 27, kF, "s", 'i', "number of bytes of a text"},
      {"findText", 28, kF, "ssi", 'i', "position of pattern in s from start, or -1"},
      {"textToInt", 29, kF, "s", 'i', "the number a text spells"},
      {"firstByte", 30, kF, "s", 'i', "the first byte of a text (0 when empty)"},
      {"intToText", 31, kP, "i", 's', "the decimal text of a number"},
      {"copyText", 32, kP, "sii", 's', "count bytes of s from start"},
      {"byteToText", 33, kP, "i", 's', "a one-byte text"},
      {"spawnCopy", 34, kP, "m", 'm', "spawns a copy of a model and returns it"},
      {"debugOutput", 35, kF, "s", '-', "prints a text on standard error when the player runs with --log"},
      {"touchCount", 36, kF, "", 'i', "number of touch points (0 on this platform)"},
      {"touchX", 37, kF, "i", 'f', "horizontal position of a touch point"},
      {"touchY", 38, kF, "i", 'f', "vertical position of a touch point"},
      {"touchId", 39, kF, "i", 'i', "identifier of a touch point"},
      {"loadArrayFromBinary", 40, kF, "ba", '-', "copies a binary property into an array"},
      {"storeArrayToBinary", 41, kF, "ba", '-', "copies an array into a binary property"},
      {"collectModels", 42, kF, "ai", '-', "fills a model array with the active models of a category"},
      {"sleepMs", 43, kF, "i", '-', "suspends the calling thread"},
      {"runThread", 44, kF, "mi", '-', "starts a thread component with an argument"},
      {"multiplyMatrices", 45, kM, "44", '4', "the matrix product a * b"},
      {"transformPoint3", 46, kM, "43", '3', "a point transformed by a matrix"},
      {"readDriverMatrix", 47, kM, "i4", '-', "copies matrix 0 model-view, 1 projection or 2 texture into m"},
      {"writeDriverMatrix", 48, kM, "i4", '-', "replaces matrix 0, 1 or 2 of the graphics driver with m"},
      {"makeVec2", 49, kM, "ff", '2', "a new vec2"},
      {"makeVec3", 50, kM, "fff", '3', "a new vec3"},
      {"makeVec4", 51, kM, "ffff", 'v', "a new vec4"},
  };
  return table;
}

// The comparison is exact, including case: "atan2" finds number 15, "Atan2" finds nothing.
const TBuiltin* FindBuiltin(const std::string& name) {
  for (const TBuiltin& b : Builtins()) {
    if (name == b.Name) return &b;
  }
  return nullptr;
}

// Numbers outside the table, such as 52 or -1, give null, so a caller can pass an unchecked value.
const TBuiltin* BuiltinOfKind(int kind) {
  for (const TBuiltin& b : Builtins()) {
    if (b.Kind == kind) return &b;
  }
  return nullptr;
}

}  // namespace pel::script
