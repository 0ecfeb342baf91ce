// The instructions through which compiled code calls the built-in function library: TExpFuncCall
// (numbers, texts, time, input, threads, system), TExpPointerFuncCall (new texts and models),
// TExpMat4FuncCall (vectors and matrices) and TExpArrayUtil (bulk copies between arrays and memory).
// The three call classes share one numbering of functions; each executes only its own range. Arguments
// lie on the value stack first-to-last, so each function pops its last argument first.
// Instructions are immutable after loading; any thread may execute them with its own environment.
#pragma once

#include <cstdint>

#include "vm/exec_env.h"

namespace pel {

// FunctionKind values. The numbers are compiled into project data.
enum TFunctionKind : uint8_t {
  // TExpFuncCall
  kFnSin = 0,
  kFnSqrt = 1,
  kFnCos = 2,
  kFnAbs = 3,
  kFnRandom = 4,
  kFnFrac = 5,
  kFnExp = 6,
  kFnTan = 7,
  kFnCeil = 8,
  kFnFloor = 9,
  kFnAcos = 10,
  kFnAsin = 11,
  kFnLog2 = 12,
  kFnRound = 13,
  kFnRandomSpread = 14,
  kFnAtan2 = 15,
  kFnSimplexNoise2 = 16,
  kFnSimplexNoise3 = 17,
  kFnClamp = 18,
  kFnPow = 19,
  kFnCenterCursor = 20,
  kFnSwapRandomSeed = 21,
  kFnRequestExit = 22,
  kFnJoystickAxis = 23,
  kFnJoystickButton = 24,
  kFnJoystickHat = 25,
  kFnSecondsOfDay = 26,
  kFnTextLength = 27,
  kFnFindText = 28,
  kFnTextToInt = 29,
  kFnFirstByte = 30,
  // TExpPointerFuncCall
  kFnIntToText = 31,
  kFnCopyText = 32,
  kFnByteToText = 33,
  kFnSpawnCopy = 34,
  // TExpFuncCall again
  kFnDebugOutput = 35,
  kFnTouchCount = 36,
  kFnTouchX = 37,
  kFnTouchY = 38,
  kFnTouchId = 39,
  kFnLoadArrayFromBinary = 40,
  kFnStoreArrayToBinary = 41,
  kFnCollectModels = 42,
  kFnSleepMs = 43,
  kFnRunThread = 44,
  // TExpMat4FuncCall
  kFnMultiplyMatrices = 45,
  kFnTransformPoint3 = 46,
  kFnReadDriverMatrix = 47,
  kFnWriteDriverMatrix = 48,
  kFnMakeVec2 = 49,
  kFnMakeVec3 = 50,
  kFnMakeVec4 = 51,
};

// Base of the three function-call instructions.
class TExpFuncCallBase : public TExpBase {
 public:
  void DeclareProperties(TPelPropertyList* list) override;

  uint8_t FunctionKind = 0;
};

// Numeric, text, time, input, thread and system functions (kinds 0..30 and 35..44).
class TExpFuncCall : public TExpFuncCallBase {
 public:
  static constexpr uint8_t kClassId = 75;
  void Execute(TExecEnv* env) override;
};

// Functions that push a reference: a new managed text or a model (kinds 31..34).
class TExpPointerFuncCall : public TExpFuncCallBase {
 public:
  static constexpr uint8_t kClassId = 89;
  void Execute(TExecEnv* env) override;
};

// Matrix and vector constructors and matrix functions over array values (kinds 45..51).
class TExpMat4FuncCall : public TExpFuncCallBase {
 public:
  static constexpr uint8_t kClassId = 96;
  void Execute(TExecEnv* env) override;
};

// Bulk copies: 0 array storage to an address, 1 an address into a new array of DataType, 2 array to array.
class TExpArrayUtil : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 98;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;

  uint8_t Operation = 0;
  uint8_t DataType = 0;
};

// Registers the built-in call instructions under their class identifiers (called with the rest of vm/).
void RegisterVmBuiltinClasses();

}  // namespace pel
