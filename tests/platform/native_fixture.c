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
