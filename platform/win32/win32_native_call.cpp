// Native calls with the Win64 convention, through a small call stub of our own. Arguments go by position:
// the first four in RCX, RDX, R8, R9 or, for floating-point ones, XMM0-XMM3; the rest in 8-byte stack
// slots above the 32-byte shadow space, which the caller removes. The stub loads each of the first four
// slots into both the integer and the floating-point register of its position (the callee reads the one
// its type names: an integer in full, a float from the low half) and copies the other eight slots to the
// stack whole, so one stub serves every mix of types. Unused trailing arguments are harmless, as the caller
// cleans up. Results come back in RAX, or XMM0 for a float.

#include <cstring>

#include "platform/backend.h"
#include "platform/native_call.h"
#include "platform/platform.h"

namespace pel {

struct NativeCall::Impl {
  void* target = nullptr;
  int argCount = 0;
  NativeType resultType = NativeType::kVoid;
};

namespace {

// uint64_t pel_win64_call(void* target, const uint64_t slots[12], int floatResult): RAX, or XMM0's
// low 64 bits when floatResult is not zero.
extern "C" uint64_t pel_win64_call(void* target, const uint64_t* slots, int floatResult);
asm(R"(
    .text
    .globl pel_win64_call
    .def pel_win64_call; .scl 2; .type 32; .endef
pel_win64_call:
    .intel_syntax noprefix
    push rbp
    mov rbp, rsp
    push rbx
    sub rsp, 104                # 32 shadow bytes, 8 stack slots, 8 to keep RSP 16-byte aligned
    mov ebx, r8d
    mov r10, rcx
    mov r11, rdx
    mov rax, [r11 + 32]
    mov [rsp + 32], rax
    mov rax, [r11 + 40]
    mov [rsp + 40], rax
    mov rax, [r11 + 48]
    mov [rsp + 48], rax
    mov rax, [r11 + 56]
    mov [rsp + 56], rax
    mov rax, [r11 + 64]
    mov [rsp + 64], rax
    mov rax, [r11 + 72]
    mov [rsp + 72], rax
    mov rax, [r11 + 80]
    mov [rsp + 80], rax
    mov rax, [r11 + 88]
    mov [rsp + 88], rax
    mov rcx, [r11]
    mov rdx, [r11 + 8]
    mov r8, [r11 + 16]
    mov r9, [r11 + 24]
    movq xmm0, rcx
    movq xmm1, rdx
    movq xmm2, r8
    movq xmm3, r9
    call r10
    test ebx, ebx
    jz 1f
    movq rax, xmm0
1:
    add rsp, 104
    pop rbx
    pop rbp
    ret
    .att_syntax prefix
)");

}  // namespace

NativeCall::NativeCall(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NativeCall::~NativeCall() = default;

std::unique_ptr<NativeCall> NativeCall::Prepare(void* target, const NativeType* argTypes, int argCount,
                                                NativeType resultType) {
  if (!target || argCount < 0 || argCount > kMaxNativeArguments || (argCount > 0 && !argTypes))
    return nullptr;
  for (int i = 0; i < argCount; ++i) {
    if (argTypes[i] == NativeType::kVoid) return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->target = target;
  impl->argCount = argCount;
  impl->resultType = resultType;
  return std::unique_ptr<NativeCall>(new NativeCall(std::move(impl)));
}

uint64_t NativeCall::Invoke(const void* slots) const {
  const Impl& call = *impl_;
  // The unused slots are zero, not whatever follows the caller's slots.
  uint64_t padded[kMaxNativeArguments] = {};
  std::memcpy(padded, slots, static_cast<size_t>(8 * call.argCount));
  const bool floatResult = call.resultType == NativeType::kFloat32;
  const uint64_t result = pel_win64_call(call.target, padded, floatResult ? 1 : 0);
  switch (call.resultType) {
    case NativeType::kVoid:
      return 0;
    case NativeType::kFloat32:
    case NativeType::kInt32:
      return static_cast<uint32_t>(result);  // a float's bits, or a 32-bit integer, in the low half
    case NativeType::kInt64:
      return result;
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
  if (!name || std::strncmp(name, "gl", 2) != 0 || !HasGLWindow()) return nullptr;
  return CurrentBackend().GetGLProcAddress(name);
}

}  // namespace pel
