#include "framework/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pel {
namespace {

void PrintToStderr(const char* message) {
  std::fprintf(stderr, "PELPAK Error: %s\n", message);
}

std::atomic<FatalErrorHandler> gHandler{&PrintToStderr};

}  // namespace

void FatalError(const char* message) {
  FatalErrorHandler handler = gHandler.load();
  if (handler) handler(message);
  // A handler may return (the tools' does); the process still ends with a failure status.
  std::fflush(nullptr);
  std::_Exit(1);
}

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler) {
  return gHandler.exchange(handler ? handler : &PrintToStderr);
}

}  // namespace pel
