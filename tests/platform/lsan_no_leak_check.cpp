// The display tests load the OpenGL driver, which keeps allocations past the unloading of its own code;
// those cannot be told apart from real leaks, so this binary is not leak-checked (everything else in a
// sanitizer build still is).

extern "C" const char* __lsan_default_options() {
  return "detect_leaks=0";
}
