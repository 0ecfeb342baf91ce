// The one fatal-error path of the system. Every unrecoverable condition (damaged project data, a window
// that cannot be created, a missing native library) ends here. The player installs a handler that reports
// the message through the platform layer; the tools print it and exit 1. Any thread may call it.
#pragma once

namespace pel {

using FatalErrorHandler = void (*)(const char* message);

// Reports the message through the installed handler and ends the process with status 1.
[[noreturn]] void FatalError(const char* message);

// Replaces the handler; returns the previous one. The default prints "PELPAK Error: <message>" to stderr.
FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler);

}  // namespace pel
