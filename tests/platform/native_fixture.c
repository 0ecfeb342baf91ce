/* A small shared library for the native-call tests: every function records what arrived, in order, so a
   test sees each argument where the callee found it. */
#include <stdint.h>
#include <string.h>

#define FX_EXPORT __attribute__((visibility("default")))

FX_EXPORT double fx_received[12];
FX_EXPORT const char* fx_received_text;
FX_EXPORT int fx_calls;

FX_EXPORT int fx_no_args(void) {
  ++fx_calls;
  return 77;
}

/* "AB": a float then an integer. */
FX_EXPORT float fx_float_int(float a, int b) {
  ++fx_calls;
  fx_received[0] = a;
  fx_received[1] = b;
  return a * 2.0f + (float)b;
}

FX_EXPORT int fx_six_ints(int a, int b, int c, int d, int e, int f) {
  ++fx_calls;
  int v[6] = {a, b, c, d, e, f};
  for (int i = 0; i < 6; ++i) fx_received[i] = v[i];
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}

/* Nine integers: three more than the integer registers hold. */
FX_EXPORT int fx_twelve_a(float a0, int a1, int a2, int a3, float a4, int a5, int a6, int a7, float a8,
                          int a9, int a10, int a11) {
  ++fx_calls;
  double v[12] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
  memcpy(fx_received, v, sizeof(v));
  return a11;
}

/* Ten floats: two more than the float registers hold. */
FX_EXPORT float fx_twelve_b(float a0, float a1, int a2, float a3, float a4, float a5, float a6, float a7,
                            int a8, float a9, float a10, float a11) {
  ++fx_calls;
  double v[12] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
  memcpy(fx_received, v, sizeof(v));
  return a11;
}

/* A text and 64-bit values among 32-bit ones. */
FX_EXPORT int64_t fx_text_mixed(int a, const char* text, float b, int64_t c) {
  ++fx_calls;
  fx_received[0] = a;
  fx_received_text = text;
  fx_received[1] = b;
  fx_received[2] = (double)c;
  return c * 2;
}

FX_EXPORT int fx_text_length(const char* text) {
  ++fx_calls;
  return (int)strlen(text);
}

FX_EXPORT const char* fx_greeting(void) {
  ++fx_calls;
  return "hello from native";
}

FX_EXPORT int fx_negative(void) {
  ++fx_calls;
  return -5;
}

FX_EXPORT void fx_store(int value) {
  ++fx_calls;
  fx_received[0] = value;
}

/* The same sum without recording anything, for calls from several threads at once. */
FX_EXPORT int fx_six_ints_pure(int a, int b, int c, int d, int e, int f) {
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}

/* The stack pointer at the call, modulo 16: 0 when the caller kept the alignment both conventions ask for.
   Written in assembly, as a compiled function would realign or assume. Any arguments are ignored. */
FX_EXPORT __attribute__((naked)) int fx_call_alignment(void) {
  __asm__("lea 8(%rsp), %rax\n\tand $15, %eax\n\tret\n");
}

/* Twelve arguments weighed by their positions: an argument in the wrong place, of the wrong width or
   read from the wrong register class changes the result. Exact in float for the tests' values. */
FX_EXPORT float fx_weigh_mix12(float a0, int a1, float a2, int a3, float a4, int a5, float a6, int a7,
                               float a8, float a9, int a10, float a11) {
  ++fx_calls;
  return a0 + 2 * (float)a1 + 3 * a2 + 4 * (float)a3 + 5 * a4 + 6 * (float)a5 + 7 * a6 + 8 * (float)a7 +
         9 * a8 + 10 * a9 + 11 * (float)a10 + 12 * a11;
}

FX_EXPORT int fx_weigh_ints12(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                              int a10, int a11) {
  ++fx_calls;
  int v[12] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (i + 1) * v[i];
  return sum;
}

/* Four floats, one in each floating-point register. */
FX_EXPORT float fx_weigh_floats4(float a, float b, float c, float d) {
  ++fx_calls;
  return a + 2 * b + 3 * c + 4 * d;
}

/* A pointer to the caller's memory: writes first, first + 1, ... into out[0..count) and returns the sum. */
FX_EXPORT int fx_fill(int* out, int count, int first) {
  ++fx_calls;
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    out[i] = first + i;
    sum += out[i];
  }
  return sum;
}

/* Calls back into the caller, for walking the stack from inside a native function. */
FX_EXPORT void fx_call_back(void (*callback)(void)) {
  ++fx_calls;
  callback();
}

/* A byte result as the conventions allow it: the value in AL, the rest of EAX left as it happened to be. */
FX_EXPORT __attribute__((naked)) unsigned char fx_byte_in_dirty_register(void) {
  __asm__("mov $0x123456c8, %eax\n\tret\n");
}
