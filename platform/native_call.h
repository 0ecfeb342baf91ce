// Calls into functions of native libraries with the system's C calling convention, for scripts that call
// external libraries. A prepared call owns its call description (built once) and is immutable
// afterwards: any thread may invoke it, though OpenGL functions belong to the main thread.
#pragma once

#include <cstdint>
#include <memory>

namespace pel {

// How one argument or the result travels.
enum class NativeType : uint8_t {
  kVoid,     // results only: nothing comes back
  kFloat32,  // a 32-bit float (a float register while there are some left)
  kInt32,    // a 32-bit integer
  kInt64,    // a 64-bit value: an address, a reference or a 64-bit integer
};

constexpr int kMaxNativeArguments = 12;

class NativeCall {
 public:
  ~NativeCall();
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;

  // Describes a call of `target` with argCount (0..kMaxNativeArguments) arguments of the given types.
  // Null when the description is refused (too many arguments, kVoid as an argument, no target).
  static std::unique_ptr<NativeCall> Prepare(void* target, const NativeType* argTypes, int argCount,
                                             NativeType resultType);

  // Calls the target. Argument i is read from the 8-byte slot at slots + 8 * i (a 32-bit value in its low
  // half). Returns the result in the same form: a 32-bit value (a float's bits for kFloat32) in the low
  // half with the high half zero, a 64-bit value whole, 0 for kVoid.
  uint64_t Invoke(const void* slots) const;

  int ArgumentCount() const;
  NativeType ResultType() const;

 private:
  struct Impl;
  explicit NativeCall(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The OpenGL entry point of the current context for a name that a library does not export: null without a
// context or for a name that is not an OpenGL function name ("gl..."), since the system's lookup hands out
// an address for any such name and a call through one that is not there would crash instead of failing.
// Main thread.
void* GetGLExtensionProc(const char* name);

}  // namespace pel
