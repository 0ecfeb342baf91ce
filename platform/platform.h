// The player's view of the operating system: start-up and back-end choice, the window with its OpenGL
// context, the message loop, the options dialog, fatal-error output, clock, command-line switches, files
// and the project payload, native libraries, the system typeface, web addresses and downloads.
// Everything here runs on the main thread unless its comment says otherwise. Input is in platform/input.h,
// locks and threads in platform/threads.h, the OpenGL entry points in platform/gl_api.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/threads.h"

namespace pel {

// ---------------------------------------------------------------------------------------------------------
// Start-up

enum class PlatformBackend {
  kSdl,   // real window, OpenGL context, input and message boxes (SDL2 on Linux, Win32 on Windows)
  kNull,  // no display: no window or context, the message loop only runs the idle callback (tests, tools)
};

struct PlatformOptions {
  PlatformBackend backend = PlatformBackend::kSdl;
  int argc = 0;  // the command line, for HasSwitch
  const char* const* argv = nullptr;
  bool batchMode = false;  // never show a dialog or a message box
  // The display (0 the first) the window opens on; -1 takes PELPAK_DISPLAY from the environment when it
  // holds one, else the first display. Modes and the refresh rate are those of the display the window is on.
  int display = -1;
};

// Chooses the back end, starts the clock (time 0 is now), builds KeyMap, stores the command line and
// detects joysticks. Call once before anything else here.
void InitPlatform(const PlatformOptions& options);
// Closes downloads, joysticks and the back end. Safe to call when InitPlatform was not called. Never
// returns while another thread reports a fatal error (that thread ends the process with status 1).
void ShutdownPlatform();
PlatformBackend GetPlatformBackend();

void SetBatchMode(bool batch);
bool IsBatchMode();
// True when a display can be opened (the SDL back end is active and its video system started).
bool HasDisplay();

// ---------------------------------------------------------------------------------------------------------
// Window and OpenGL context (one at a time)

// What the window needs from the application while it runs; the application implements it.
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  // Releasing Escape ends the message loop when this is true.
  virtual bool ExitOnEscape() const = 0;
  // Ask for 8 stencil bits in the pixel format.
  virtual bool WantStencil() const = 0;
  // The wheel turned by `steps` notches (positive away from the user).
  virtual void OnWheel(int steps) = 0;
};

// Opens the window and makes a compatibility-profile context current. `width` == -1 is the desktop mode:
// a borderless window of the desktop's size with no mode change (width and height are replaced by the
// desktop size, and `fullscreen` is ignored); otherwise `fullscreen` changes the display mode to
// width x height. Returns the window's handle as a 32-bit number. Failures are fatal with a message.
int32_t CreateGLWindow(int& width, int& height, bool fullscreen, const char* title, WindowClient* client);
// Tears the window and context down, restores the display mode and clears KeyState.
void DestroyGLWindow();
bool HasGLWindow();
// The display mode was changed for the current window.
bool IsFullscreen();
// Set by the application while it replaces the window, so that closing the old one does not end the loop.
void SetRecreatingWindow(bool recreating);
bool IsRecreatingWindow();

// The title is in the project's 8-bit character set (Windows-1252) and converted for the system.
void SetWindowTitle(const char* title);
void ShowMouseCursor(bool visible);
void SwapGLBuffers();
// Client size of the current window in pixels (0, 0 without a window). A windowed window may be resized
// by the user or the window manager at any time; on a scaled (high-DPI) display the pixels are the
// screen's own, not its larger screen units.
void GetClientSize(int& width, int& height);
// Mouse position in client pixels, origin top left (converted from the system's screen units).
void GetMousePos(int& x, int& y);
// Moves the cursor to a client pixel. Where the system refuses to move it (Wayland, or
// PELPAK_RELATIVE_POINTER=1) the pointer is held in the window instead: the cursor is hidden, and from
// then on the position is this one plus the mouse's motion, kept inside the window.
void SetMousePos(int x, int y);
// Refresh rate of the current display mode in Hz; 0 when the system does not know it (Xvfb reports 0).
int GetDisplayFrequency();
// The display (0 the first) the window is on, which the user may change by moving it; -1 without a window.
int GetWindowDisplay();
// Size of the desktop, for the options dialog and the desktop mode.
void GetDesktopSize(int& width, int& height);

// ---------------------------------------------------------------------------------------------------------
// Message loop

// Called whenever the event queue is empty; returns false to end the loop.
using IdleCallback = bool (*)(void* data);
// Handles every waiting event, then runs one idle call and polls the joysticks, until the window closes,
// Escape is released (when the client allows it), RequestQuit is called or the callback returns false.
void RunMessageLoop(IdleCallback idle, void* data);
// Ends the running message loop after the current event or idle call.
void RequestQuit();

// SIGINT and SIGTERM ask the player to end: InitPlatform installs handlers that record the signal, and the
// message loop ends on it as for a closed window. StopSignal is 0 until one came (any thread).
void InstallStopSignals();
int StopSignal();
const char* StopSignalName(int signalNumber);
// Main thread, while something (a script that loops) keeps the message loop from running: takes the
// window's waiting events into the queue and tells whether the user asked to end (window closed, SIGINT,
// SIGTERM). The events stay queued for the loop.
bool PollQuitRequest();

// ---------------------------------------------------------------------------------------------------------
// Options dialog

struct ScreenModeChoice {
  int width;  // -1, -1 is the desktop resolution
  int height;
};

struct SettingsChoice {
  int resolutionIndex = 2;  // index into the screen mode table
  bool useFullScreen = false;
};

// Shows the options dialog: "Use Desktop resolution" and one "WxH" entry per mode after the first, a
// full-screen check box, OK and Cancel. Updates `choice` and returns true only when closed with OK. In
// batch mode and without a display nothing is shown and the current choice is taken (returns true).
bool AskSettings(SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount);

// ---------------------------------------------------------------------------------------------------------
// Fatal errors

// Prints "PELPAK Error: <message>" to standard error, shows a message box captioned "PELPAK Error" when a
// display is there and the player is not in batch mode, then ends the process with status 1. The
// application installs it as the framework's fatal-error handler. Any thread may call it.
[[noreturn]] void PlatformFatalError(const char* message);
// The same output without ending the process (a handler that lets the framework exit); the caller ends
// it. Only the first fatal error of the process is shown: another thread's waits for that exit, and so
// does ShutdownPlatform.
void ReportFatalError(const char* message);

// ---------------------------------------------------------------------------------------------------------
// Floating point

// Invalid operation, denormal, division by zero, overflow, underflow and precision are masked (SSE and x87),
// so arithmetic yields infinities and NaNs instead of faults, which scripts and producers rely on. Applies
// to the calling thread.
void MaskFloatingPointExceptions();

// ---------------------------------------------------------------------------------------------------------
// Clock

// Seconds since InitPlatform, from a steady clock.
double GetTimeSeconds();
// The same as a 32-bit float, as scripts and components store it.
float GetTime();
// Local time of day as hours * 3600 + minutes * 60 + seconds.
int GetTimeOfDaySeconds();
void SleepMs(int milliseconds);

// ---------------------------------------------------------------------------------------------------------
// Command line

// Replaces the stored command line (InitPlatform stores it too).
void SetCommandLine(int argc, const char* const* argv);
// True when an argument after the program name is exactly "-<letter>" or "/<letter>" (case-sensitive).
// Letters inside paths or other arguments are not switches.
bool HasSwitch(char letter);

// ---------------------------------------------------------------------------------------------------------
// Files

// Directory of the running executable, with a trailing '/'.
std::string GetExeDirectory();
// Replaces the base for relative names (the directory of a project given on the command line); an empty
// text goes back to the executable's directory.
void SetBaseDirectory(const std::string& directory);
std::string GetBaseDirectory();
// The base directory followed by `name`, with every backslash in `name` read as '/'.
std::string GetExeDirPath(const char* name);
// A project file name with backslashes read as '/'.
std::string NormalizeFileName(const char* name);

// Reads the whole file into `data` (relative names go through GetExeDirPath when `isRelative`). On failure
// returns false and leaves `data` as it was.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& data, bool isRelative);
// Makes the file `temporary` (named relative to the base directory) durable and renames it over `target`,
// so that `target` is either its old self or the new file whole, whatever happens meanwhile. Returns false
// (and removes the temporary file) when that fails; `reason` then says why.
bool ReplaceFileWith(const char* temporary, const char* target, std::string* reason);
// Removes the file named relative to the base directory, if it exists.
void RemoveFile(const char* name);
// Writes `size` bytes to the file named relative to the base directory, creating it; `append` keeps an
// existing file and adds at its end, otherwise the file is replaced. Returns false on failure.
bool WriteWholeFile(const char* name, const void* data, size_t size, bool append);

// ---------------------------------------------------------------------------------------------------------
// Project payload appended to an executable: the project bytes, then a 16-byte trailer (8-byte tag
// "PELPAYLD", then the project size as a little-endian 64-bit number).

constexpr size_t kPayloadTrailerSize = 16;
constexpr size_t kMinimumPayloadSize = 5;  // anything shorter is not a project

// The payload appended to the running executable; false when there is none.
bool GetProjectPayload(std::vector<uint8_t>& project);
// The payload of any file; false when the trailer is missing, damaged or the project is too small.
bool ReadPayloadFromFile(const std::string& path, std::vector<uint8_t>& project);
// Writes `outputPath` as a copy of `executablePath` (without any payload it already carries) followed by
// the project and the trailer, and marks it executable. Returns false with a reason in `error`.
bool WriteExecutableWithPayload(const std::string& executablePath, const std::string& outputPath,
                                const uint8_t* project, size_t projectSize, std::string* error);
// The length of an executable's bytes in front of the payload they carry (all of them when none).
size_t SizeWithoutPayload(const std::vector<uint8_t>& executable);
// Appends the project and its trailer to an executable's bytes.
void AppendPayload(std::vector<uint8_t>& executable, const std::vector<uint8_t>& project);
// Writes `outputPath` with the bytes, through a file beside it renamed into place, and marks it
// executable. Returns false with a reason in `error`, leaving no partial file.
bool WriteExecutableFile(const std::string& outputPath, const std::vector<uint8_t>& bytes,
                         std::string* error);
// The project stored as data resource 42 of the running executable (a Windows player fused by peltool);
// false when there is none or it is too short to be a project. A resource whose bytes lie outside the
// loaded executable is damage: false with the reason in `damage`.
bool GetProjectResource(std::vector<uint8_t>& project, std::string* damage);

// ---------------------------------------------------------------------------------------------------------
// Native libraries

// Opens a shared library; a well-known Windows name ("opengl32.dll", "kernel32.dll", ...) opens its Linux
// counterpart. Null when it cannot be loaded.
void* LoadNativeLibrary(const char* fileName);
// Address of an exported symbol, or null.
void* GetNativeProc(void* library, const char* name);
void FreeNativeLibrary(void* library);
// The Linux file a library name is opened as ("opengl32.dll" -> "libGL.so.1"); other names unchanged.
std::string MapNativeLibraryName(const char* fileName);

// ---------------------------------------------------------------------------------------------------------
// System typeface: a bold monospace face that the system finds (fontconfig's "monospace:bold" on Linux,
// GDI's choice for "Lucida Console" on Windows), rendered from its file by FreeType on both.

struct GlyphBitmap {
  int code = 0;   // character code in the project's 8-bit character set
  int width = 0;  // bitmap size in pixels (0 for a blank glyph such as the space)
  int height = 0;
  int left = 0;                   // pen position to the bitmap's left edge
  int top = 0;                    // baseline to the bitmap's top row (positive up)
  int advance = 0;                // pen advance in pixels
  std::vector<uint8_t> coverage;  // width * height bytes, top row first, 0 empty .. 255 covered
};

struct GlyphSet {
  std::string face;     // family and style of the face rendered ("DejaVu Sans Mono Bold")
  int pixelHeight = 0;  // the face's size in pixels
  int ascent = 0;       // baseline to the top of the line
  int descent = 0;      // baseline to the bottom of the line (positive)
  int firstCode = 0;
  std::vector<GlyphBitmap> glyphs;  // firstCode, firstCode + 1, ...
};

// How a glyph set is sized from `size`: kEm makes the face's em size - 2 pixels (its natural proportions);
// kCell asks, as projects' text fonts do, for a cell size - 2 pixels high whose average character is
// size - 2 pixels wide.
enum class GlyphShape { kEm, kCell };

// Renders the characters firstCode .. endCode - 1 at `size` (the text of the project is Windows-1252).
// False when no face can be found or opened; works without a display.
bool CreateGlyphBitmaps(int size, int firstCode, int endCode, GlyphSet& out, GlyphShape shape = GlyphShape::kEm);
// Where the face comes from, for messages: its file on Linux, the face GDI chose on Windows; empty when
// none was found.
std::string GetSystemFontPath();

// ---------------------------------------------------------------------------------------------------------
// Web

// Opens the address in the user's browser and returns at once; clears KeyState since the browser takes the
// focus. The address is handed over as one argument, never through a shell.
void OpenUrlInBrowser(const char* url);

// A finished download. `data` holds at most kMaxDownloadSize bytes; empty when nothing was read.
struct CompletedDownload {
  void* requester = nullptr;
  std::vector<uint8_t> data;
  bool succeeded = false;
};
constexpr size_t kMaxDownloadSize = 524288;

// Starts downloading the address on the download thread (user agent "PEL"); the result is queued for
// TakeCompletedDownloads. `requester` is only handed back. Any thread may call it.
void StartDownload(const char* url, void* requester);
// True when results are waiting. Any thread.
bool HasCompletedDownloads();
// Moves the finished downloads into `out` (appending), oldest first. Call on the main thread.
void TakeCompletedDownloads(std::vector<CompletedDownload>& out);
// Forgets queued and running downloads of a requester that is going away: they are never handed back.
void CancelDownloads(void* requester);

// ---------------------------------------------------------------------------------------------------------
// Screenshots

// Reads the current back buffer (call before SwapGLBuffers) as RGBA, top row first. False without a
// context.
bool ReadBackBuffer(int width, int height, std::vector<uint8_t>& rgba);
// Writes 8-bit RGBA pixels, top row first, as a PNG file. False on failure.
bool WritePng(const char* path, int width, int height, const uint8_t* rgba);
// Reads a PNG file as 8-bit RGBA, top row first. False on failure.
bool ReadPng(const char* path, int& width, int& height, std::vector<uint8_t>& rgba);

}  // namespace pel
