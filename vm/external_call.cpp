#include "vm/external_call.h"

#include <mutex>
#include <string>

#include "framework/fatal.h"
#include "framework/text.h"
#include "platform/platform.h"

namespace pel {
namespace {

// Loading a library and resolving a call happen once each, under this lock, whichever thread comes first.
// Re-entrant: BeforeLoad code may itself call functions of other libraries.
std::recursive_mutex& ResolveLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();
  return *lock;
}

const char* TextOrEmpty(const char* text) {
  return text ? text : "";
}

}  // namespace

// ---- TPelExternalLibrary ----

void TPelExternalLibrary::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, LibraryFile, ptString)->MakeHeapRoot();
  PEL_PROPERTY(list, ConventionCode, ptByte);
  PEL_PROPERTY(list, BeforeLoad, ptExpression);
  PEL_PROPERTY(list, Declarations, ptExpression);
}

void* TPelExternalLibrary::ResolveFunction(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(ResolveLock());
  void* handle = Handle.load(std::memory_order_acquire);
  if (!handle) {
    // Marked first: BeforeLoad code that calls into this same library loads it instead of recursing.
    if (!BeforeLoadStarted) {
      BeforeLoadStarted = 1;
      RunCode(BeforeLoad, nullptr);
    }
    handle = Handle.load(std::memory_order_acquire);
    if (!handle) {
      handle = LoadNativeLibrary(TextOrEmpty(LibraryFile));
      if (!handle) FatalError(TextOrEmpty(LibraryFile));
      Handle.store(handle, std::memory_order_release);
    }
  }
  void* proc = GetNativeProc(handle, TextOrEmpty(name));
  if (!proc) proc = GetGLExtensionProc(name);
  if (!proc) FatalError(TextOrEmpty(name));
  return proc;
}

// ---- TExpExternalFuncCall ----

NativeType NativeArgumentType(int dataType) {
  switch (dataType) {
    case dtFloat:
      return NativeType::kFloat32;
    case dtInt:
    case dtByte:
    case dtOpaque32:
      return NativeType::kInt32;
    default:
      // Texts, models, vectors, matrices and the opaque pointers are references on the stack.
      return NativeType::kInt64;
  }
}

NativeType NativeResultType(int dataType) {
  if (dataType == dtVoid) return NativeType::kVoid;
  return NativeArgumentType(dataType);
}

TExpExternalFuncCall::~TExpExternalFuncCall() {
  delete Call.load();
}

void TExpExternalFuncCall::DeclareProperties(TPelPropertyList* list) {
  TExpBase::DeclareProperties(list);
  PEL_PROPERTY(list, Library, ptComponentRef);
  PEL_PROPERTY(list, ExportName, ptString);
  PEL_PROPERTY(list, ArgumentCount, ptInteger);
  PEL_PROPERTY(list, ResultType, ptByte);
  PEL_PROPERTY(list, ArgumentLetters, ptString);
}

const NativeCall* TExpExternalFuncCall::Resolve() {
  if (NativeCall* call = Call.load(std::memory_order_acquire)) return call;
  std::lock_guard<std::recursive_mutex> guard(ResolveLock());
  if (NativeCall* call = Call.load(std::memory_order_acquire)) return call;

  const char* name = TextOrEmpty(ExportName);
  // The compiler never produces more arguments than the call can carry or letters outside the table;
  // project data that does is refused by name rather than called with values in the wrong places.
  if (ArgumentCount < 0 || ArgumentCount > kMaxNativeArguments) {
    FatalError((std::string(name) + ": too many arguments for a native call").c_str());
  }
  NativeType types[kMaxNativeArguments];
  const char* letters = TextOrEmpty(ArgumentLetters);
  const std::string mismatch = std::string(name) + ": argument types do not match the declaration";
  if (StrLen(letters) < ArgumentCount) FatalError(mismatch.c_str());
  for (int32_t i = 0; i < ArgumentCount; ++i) {
    const int dataType = letters[i] - 'A';
    if (dataType < dtFloat || dataType > dtOpaquePointer13 || dataType == dtVoid)
      FatalError(mismatch.c_str());
    types[i] = NativeArgumentType(dataType);
  }
  if (!Library) FatalError(name);
  Proc = Library->ResolveFunction(name);
  std::unique_ptr<NativeCall> call =
      NativeCall::Prepare(Proc, types, ArgumentCount, NativeResultType(ResultType));
  if (!call) FatalError(name);
  NativeCall* prepared = call.release();
  Call.store(prepared, std::memory_order_release);
  return prepared;
}

void TExpExternalFuncCall::Execute(TExecEnv* env) {
  // pops ArgumentCount arguments (the first was pushed first), pushes the result unless it is dtVoid
  const NativeCall* call = Resolve();
  env->StackTop -= ArgumentCount;
  const uint64_t result = call->Invoke(env->StackTop);
  switch (call->ResultType()) {
    case NativeType::kVoid:
      break;
    case NativeType::kInt64:
      PushInt64(env, result);
      break;
    default:
      // A byte comes back in the low 8 bits alone: the rest of the register is whatever the callee left.
      PushInt32(env,
                ResultType == dtByte ? static_cast<uint32_t>(result & 0xFF) : static_cast<uint32_t>(result));
      break;
  }
}

}  // namespace pel
