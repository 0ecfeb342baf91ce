// Script calls into native libraries: TPelExternalLibrary names a library file and loads it on the first
// call of any of its functions (after running its BeforeLoad code once); TExpExternalFuncCall is the call
// instruction, which resolves its function and prepares its native call once, on its first execution.
// Loading and resolution take one process-wide lock, so the first calls may come from any threads; later
// calls take no lock. Calls run on the calling thread (OpenGL functions belong to the main thread).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/native_call.h"
#include "vm/exec_env.h"

namespace pel {

class TPelExternalLibrary : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 107;
  void DeclareProperties(TPelPropertyList* list) override;

  // The address of the function `name`, loading the library first when needed: an export of the library,
  // else an OpenGL entry point of that name. A library that cannot be loaded or a function found nowhere
  // is fatal, with the library's file name or the function's name as the message.
  void* ResolveFunction(const char* name);

  char* LibraryFile = nullptr;
  uint8_t ConventionCode = 0;  // kept for the authoring tool; every call uses the system's C convention
  TPelComponentList* BeforeLoad = nullptr;
  TPelComponentList* Declarations = nullptr;  // the authoring tool's; never run

  // Run-time state: the loaded module (stays loaded for the rest of the run).
  std::atomic<void*> Handle{nullptr};
  uint8_t BeforeLoadStarted = 0;
};

class TExpExternalFuncCall : public TExpBase {
 public:
  static constexpr uint8_t kClassId = 76;
  ~TExpExternalFuncCall() override;
  void DeclareProperties(TPelPropertyList* list) override;
  void Execute(TExecEnv* env) override;

  // The prepared call, resolving and preparing it on the first use; later uses only read it.
  const NativeCall* Resolve();

  TPelExternalLibrary* Library = nullptr;
  char* ExportName = nullptr;
  int32_t ArgumentCount = 0;
  uint8_t ResultType = 0;
  char* ArgumentLetters = nullptr;

  // Run-time state: the resolved function and its prepared call (owned).
  void* Proc = nullptr;
  std::atomic<NativeCall*> Call{nullptr};
};

// How a value of a script data type travels to or from a native function: floats as 32-bit floats, the
// 32-bit and byte types as 32-bit integers, every reference type (texts, models, vectors, matrices,
// pointers) as a 64-bit value.
NativeType NativeArgumentType(int dataType);
NativeType NativeResultType(int dataType);

}  // namespace pel
