// Native calls through libffi: the call interface is prepared once per call site, so an invocation only
// gathers the argument addresses and calls.

#include "platform/native_call.h"

#include <ffi.h>

#include <cstring>

#include "platform/backend.h"
#include "platform/platform.h"

namespace pel {

// Calls native functions whose signature is known only at run time. Prepare checks the signature,
// translates it to libffi's types and stores the result in an Impl. Invoke then reads the
// arguments from 8-byte slots and returns the result as 64 raw bits. The object is not changed by
// a call.
struct NativeCall::Impl {
  ffi_cif cif{};
  ffi_type* argTypes[kMaxNativeArguments] = {};
  void (*target)() = nullptr;
  int argCount = 0;
  NativeType resultType = NativeType::kVoid;
};

namespace {

ffi_type* FfiTypeOf(NativeType type) {
  switch (type) {
    case NativeType::kVoid:
      return &ffi_type_void;
    case NativeType::kFloat32:
      return &ffi_type_float;
    case NativeType::kInt32:
      return &ffi_type_sint32;
    case NativeType::kInt64:
      return &ffi_type_uint64;
  }
  return nullptr;
}

}  // namespace

NativeCall::NativeCall(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr can delete Impl only where the type is complete.
NativeCall::~NativeCall() = default;

std::unique_ptr<NativeCall> NativeCall::Prepare(void* target, const NativeType* argTypes, int argCount,
                                                NativeType resultType) {
  if (!target || argCount < 0 || argCount > kMaxNativeArguments || (argCount > 0 && !argTypes))
    return nullptr;
  auto impl = std::make_unique<Impl>();
  for (int i = 0; i < argCount; ++i) {
    // FfiTypeOf accepts kVoid, which is valid only as a result, so arguments need this check of
    // their own.
    if (argTypes[i] == NativeType::kVoid) return nullptr;
    impl->argTypes[i] = FfiTypeOf(argTypes[i]);
    if (!impl->argTypes[i]) return nullptr;
  }
  ffi_type* result = FfiTypeOf(resultType);
  if (!result) return nullptr;
  // The cif keeps a pointer to the argTypes array instead of copying it, so both live in the same
  // heap-allocated Impl.
  if (ffi_prep_cif(&impl->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argCount), result, impl->argTypes) !=
      FFI_OK) {
    return nullptr;
  }
  static_assert(sizeof(void*) == sizeof(void (*)()));
  std::memcpy(&impl->target, &target, sizeof(target));
  impl->argCount = argCount;
  impl->resultType = resultType;
  return std::unique_ptr<NativeCall>(new NativeCall(std::move(impl)));
}

uint64_t NativeCall::Invoke(const void* slots) const {
  const Impl& call = *impl_;
  void* values[kMaxNativeArguments];
  // Every kind sits at the start of its slot on this little-endian machine, so the slot is the value.
  const char* slot = static_cast<const char*>(slots);
  // Argument 2, for example, is read from byte 16.
  for (int i = 0; i < call.argCount; ++i) values[i] = const_cast<char*>(slot + 8 * i);
  // libffi widens integer results below a register's size to a whole ffi_arg.
  union {
    ffi_arg word;
    float f;
    uint64_t u64;
  } result;
  result.u64 = 0;
  ffi_call(const_cast<ffi_cif*>(&call.cif), call.target, &result, values);
  switch (call.resultType) {
    case NativeType::kVoid:
      return 0;
    case NativeType::kFloat32: {
      uint32_t bits;
      std::memcpy(&bits, &result.f, sizeof(bits));
      // A float comes back as its bit pattern in the low half: 1.0f gives 0x3F800000.
      return bits;
    }
    case NativeType::kInt32:
      // The cast drops the sign extension: -1 returns 0x00000000FFFFFFFF, with the upper half
      // zero.
      return static_cast<uint32_t>(result.word);
    case NativeType::kInt64:
      return result.u64;
  }
  return 0;
}

int NativeCall::ArgumentCount() const {
  return impl_->argCount;
}

NativeType NativeCall::ResultType() const {
  return impl_->resultType;
}

void* GetGLExtensionProc(const char* name) {
  // The prefix test is case-sensitive and also turns away wgl names.
  if (!name || std::strncmp(name, "gl", 2) != 0 || !HasGLWindow()) return nullptr;
  return CurrentBackend().GetGLProcAddress(name);
}

}  // namespace pel
