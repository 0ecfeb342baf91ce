// Native calls with the Win64 convention, through a small call stub of our own. Arguments go by position:
// the first four in RCX, RDX, R8, R9 or, for floating-point ones, XMM0-XMM3; the rest in 8-byte stack
// slots above the 32-byte shadow space, which the caller removes. The stub loads each of the first four
// slots into both the integer and the floating-point register of its position (the callee reads the one
// its type names: an integer in full, a float from the low half) and copies the later slots to the stack
// whole, so one stub serves every mix of types. It reads only the call's own slots: it enters an unrolled
// copy at the point for the argument count. Results come back in RAX, or XMM0 for a float: the stub leaves
// both as the callee left them, so it is declared twice, once for each result register.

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

// pel_win64_call(target, slots, count): calls target with the first `count` (0..12) 8-byte slots as its
// arguments. The same code under two names, so that the compiler reads the result from RAX or XMM0.
extern "C" uint64_t pel_win64_call(void* target, const uint64_t* slots, int64_t count);
extern "C" float pel_win64_call_float(void* target, const uint64_t* slots, int64_t count);

// RSP is 8 past a multiple of 16 at entry (the return address); 104 bytes (the 32-byte shadow space, eight
// argument slots and 8 of padding) make it a multiple of 16 again at the call, as the callee may assume.
// The entry table holds each count's starting point relative to the table. The unwind data (.seh_*) lets
// the system walk the stack through the stub: exception dispatch, stack traces and debuggers, from inside
// a callee.
asm(R"(
    .text
    .p2align 4
    .globl pel_win64_call
    .def pel_win64_call; .scl 2; .type 32; .endef
    .globl pel_win64_call_float
    .def pel_win64_call_float; .scl 2; .type 32; .endef
    .seh_proc pel_win64_call
pel_win64_call:
pel_win64_call_float:
    .intel_syntax noprefix
    sub rsp, 104
    .seh_stackalloc 104
    .seh_endprologue
    mov r10, rcx
    mov r11, rdx
    lea rax, [rip + .Lpel_win64_entries]
    movsxd rcx, dword ptr [rax + r8 * 4]
    add rax, rcx
    jmp rax
.Lpel_win64_from12:
    mov rax, [r11 + 88]
    mov [rsp + 88], rax
.Lpel_win64_from11:
    mov rax, [r11 + 80]
    mov [rsp + 80], rax
.Lpel_win64_from10:
    mov rax, [r11 + 72]
    mov [rsp + 72], rax
.Lpel_win64_from9:
    mov rax, [r11 + 64]
    mov [rsp + 64], rax
.Lpel_win64_from8:
    mov rax, [r11 + 56]
    mov [rsp + 56], rax
.Lpel_win64_from7:
    mov rax, [r11 + 48]
    mov [rsp + 48], rax
.Lpel_win64_from6:
    mov rax, [r11 + 40]
    mov [rsp + 40], rax
.Lpel_win64_from5:
    mov rax, [r11 + 32]
    mov [rsp + 32], rax
.Lpel_win64_from4:
    mov r9, [r11 + 24]
    movq xmm3, r9
.Lpel_win64_from3:
    mov r8, [r11 + 16]
    movq xmm2, r8
.Lpel_win64_from2:
    mov rdx, [r11 + 8]
    movq xmm1, rdx
.Lpel_win64_from1:
    mov rcx, [r11]
    movq xmm0, rcx
.Lpel_win64_from0:
    call r10
    add rsp, 104
    ret
    .p2align 2
.Lpel_win64_entries:
    .long .Lpel_win64_from0 - .Lpel_win64_entries, .Lpel_win64_from1 - .Lpel_win64_entries
    .long .Lpel_win64_from2 - .Lpel_win64_entries, .Lpel_win64_from3 - .Lpel_win64_entries
    .long .Lpel_win64_from4 - .Lpel_win64_entries, .Lpel_win64_from5 - .Lpel_win64_entries
    .long .Lpel_win64_from6 - .Lpel_win64_entries, .Lpel_win64_from7 - .Lpel_win64_entries
    .long .Lpel_win64_from8 - .Lpel_win64_entries, .Lpel_win64_from9 - .Lpel_win64_entries
    .long .Lpel_win64_from10 - .Lpel_win64_entries, .Lpel_win64_from11 - .Lpel_win64_entries
    .long .Lpel_win64_from12 - .Lpel_win64_entries
    .att_syntax prefix
    .seh_endproc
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
  const auto* words = static_cast<const uint64_t*>(slots);
  switch (call.resultType) {
    case NativeType::kVoid:
      pel_win64_call(call.target, words, call.argCount);
      return 0;
    case NativeType::kFloat32: {
      const float result = pel_win64_call_float(call.target, words, call.argCount);
      uint32_t bits;
      std::memcpy(&bits, &result, sizeof(bits));
      return bits;
    }
    case NativeType::kInt32:
      return static_cast<uint32_t>(pel_win64_call(call.target, words, call.argCount));
    case NativeType::kInt64:
      return pel_win64_call(call.target, words, call.argCount);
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
