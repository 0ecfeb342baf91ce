// Allocations that system libraries keep for the life of the process (fontconfig's configuration, the
// D-Bus connection SDL opens); a leak check in a sanitizer build reports them otherwise.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
