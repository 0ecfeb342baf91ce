// The Windows player's dialogs seen from outside, as a user would meet them: starts the player, watches the
// top-level windows of that one process (other players of a parallel test run share the wineserver),
// reports every dialog and message box it shows with its controls, answers them (a screen mode, the
// full-screen check box, OK or Cancel; OK on a message box) and reports the player's window and exit
// status. One JSON object per line on standard output; run_dialog_checks.py judges them.
//
// pel_dialog_watcher [--choose N] [--full-screen 0|1] [--press ok|cancel] [--close-window CLASS]
//                    [--close-on-box] [--stderr FILE] [--timeout SECONDS] -- PLAYER [ARGS...]
//
// --close-window closes the player's window of that class once it is reported; with --close-on-box only
// when a message box comes, and the box is pressed once that window is gone (a player whose other thread
// shows a box while the main one ends).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

// Ids of the options dialog's controls (platform/win32/win32_resource_ids.h).
constexpr int kResolutionList = 100;
constexpr int kFullScreenBox = 101;
// Answers to a window of another process must come back; a hung player fails the run instead.
constexpr UINT kSendTimeoutMs = 30000;

struct Options {
  int choose = -1;
  int fullScreen = -1;
  std::wstring press = L"ok";
  std::wstring closeWindowClass;  // the player's own window: closed once seen, after its report
  bool closeOnBox = false;        // ... or only when a message box shows, before pressing it
  std::wstring stderrPath;
  double timeoutSeconds = 120;
  std::vector<std::wstring> player;
};

std::string ToUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(length - 1));
  return utf8;
}

std::string Json(const std::wstring& text) {
  std::string out = "\"";
  for (unsigned char c : ToUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Every event carries the milliseconds since the watcher started, for the reader of a failed run.
const ULONGLONG gStart = GetTickCount64();
void Emit(const std::string& line) {
  std::fputs(line.substr(0, line.size() - 1).c_str(), stdout);
  std::fprintf(stdout, ",\"ms\":%llu}", GetTickCount64() - gStart);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// --- reading another process's windows ------------------------------------------------------------------

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
  return static_cast<LRESULT>(result);
}

std::wstring TextOf(HWND window) {
  // WM_GETTEXT is copied between processes by the system; GetWindowText would not ask the other process.
  LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

std::string ListEntries(HWND comboBox) {
  std::string out = "[";
  LRESULT count = Send(comboBox, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = Send(comboBox, CB_GETLBTEXTLEN, i, 0);
    std::wstring entry(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
    if (length > 0) Send(comboBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(length > 0 ? static_cast<size_t>(length) : 0);
    out += (i ? "," : "") + Json(entry);
  }
  return out + "]";
}

std::string ControlReport(HWND control) {
  const std::wstring kind = ClassOf(control);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  std::string line = "{\"class\":" + Json(kind) + ",\"id\":" + std::to_string(GetDlgCtrlID(control)) +
                     ",\"text\":" + Json(TextOf(control)) +
                     ",\"visible\":" + (IsWindowVisible(control) ? "true" : "false");
  if (_wcsicmp(kind.c_str(), L"ComboBox") == 0) {
    line += ",\"entries\":" + ListEntries(control) +
            ",\"selected\":" + std::to_string(Send(control, CB_GETCURSEL, 0, 0)) +
            ",\"dropDownList\":" + ((style & 3) == CBS_DROPDOWNLIST ? "true" : "false");
  } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
    line += ",\"checked\":" + std::to_string(Send(control, BM_GETCHECK, 0, 0));
  }
  return line + "}";
}

BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// The owner is given by its class ("" for none): the player's own window or nothing.
std::string DialogReport(HWND dialog) {
  RECT rect{}, desktop{};
  GetWindowRect(dialog, &rect);
  GetClientRect(GetDesktopWindow(), &desktop);
  HWND owner = GetWindow(dialog, GW_OWNER);
  std::string line = "{\"event\":\"dialog\",\"caption\":" + Json(TextOf(dialog)) +
                     ",\"owner\":" + Json(owner ? ClassOf(owner) : std::wstring()) + ",\"rect\":[" +
                     std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                     std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top) +
                     "],\"desktop\":[" + std::to_string(desktop.right - desktop.left) + "," +
                     std::to_string(desktop.bottom - desktop.top) + "],\"controls\":[";
  std::vector<HWND> children;
  EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&children));
  for (size_t i = 0; i < children.size(); ++i) line += (i ? "," : "") + ControlReport(children[i]);
  return line + "]}";
}

std::string WindowReport(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  return "{\"event\":\"window\",\"class\":" + Json(ClassOf(window)) + ",\"client\":[" +
         std::to_string(client.right) + "," + std::to_string(client.bottom) +
         "],\"popup\":" + ((style & WS_POPUP) ? "true" : "false") +
         ",\"caption\":" + ((style & WS_CAPTION) == WS_CAPTION ? "true" : "false") + "}";
}

// --- answering ------------------------------------------------------------------------------------------

// A click as the button itself takes it: pressed and released, the owner told.
void Click(HWND dialog, int id) {
  if (HWND button = GetDlgItem(dialog, id)) Send(button, BM_CLICK, 0, 0);
}

void AnswerOptionsDialog(HWND dialog, const Options& options) {
  if (options.choose >= 0) {
    HWND list = GetDlgItem(dialog, kResolutionList);
    Send(list, CB_SETCURSEL, static_cast<WPARAM>(options.choose), 0);
    // What the list tells its dialog when the user picks an entry.
    Send(dialog, WM_COMMAND, MAKEWPARAM(kResolutionList, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  }
  if (options.fullScreen >= 0) {
    HWND box = GetDlgItem(dialog, kFullScreenBox);
    if ((Send(box, BM_GETCHECK, 0, 0) == BST_CHECKED) != (options.fullScreen == 1))
      Click(dialog, kFullScreenBox);
    Emit("{\"event\":\"answered\",\"checked\":" + std::to_string(Send(box, BM_GETCHECK, 0, 0)) + "}");
  }
  Click(dialog, options.press == L"cancel" ? IDCANCEL : IDOK);
}

// --- the player's windows -------------------------------------------------------------------------------

struct Scan {
  DWORD process = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM data) {
  Scan* scan = reinterpret_cast<Scan*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == scan->process && IsWindowVisible(window)) scan->windows.push_back(window);
  return TRUE;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool StartPlayer(const Options& options, PROCESS_INFORMATION& process) {
  std::wstring commandLine;
  for (const std::wstring& argument : options.player)
    commandLine += (commandLine.empty() ? L"" : L" ") + QuoteArgument(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE errorFile = nullptr;
  if (!options.stderrPath.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    errorFile = CreateFileW(options.stderrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (errorFile == INVALID_HANDLE_VALUE) return false;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = errorFile;
    startup.hStdError = errorFile;
  }
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &process);
  if (errorFile) CloseHandle(errorFile);
  return started != 0;
}

// Asks the window to close and waits until it is gone; false when the player ended (or the time ran out)
// first.
bool CloseAndWait(HWND window, const PROCESS_INFORMATION& process, ULONGLONG deadline) {
  Emit("{\"event\":\"closing\"}");
  PostMessageW(window, WM_CLOSE, 0, 0);
  while (IsWindow(window) && GetTickCount64() < deadline) {
    if (WaitForSingleObject(process.hProcess, 20) != WAIT_TIMEOUT) return false;
  }
  Emit("{\"event\":\"closed\",\"gone\":" + std::string(IsWindow(window) ? "false" : "true") + "}");
  return !IsWindow(window);
}

// Polls the player's windows until it ends: every dialog is reported and answered once, every other window
// reported once (and closed when it has the class asked for). A dialog that blocks the player is therefore
// always seen, however long the player took to show it.
int Watch(const Options& options, const PROCESS_INFORMATION& process) {
  std::set<HWND> seen;
  HWND playerWindow = nullptr;  // the one of the class to close
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(options.timeoutSeconds * 1000);
  while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    if (GetTickCount64() > deadline) {
      Emit("{\"event\":\"timeout\"}");
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, INFINITE);
      return 2;
    }
    Scan scan;
    scan.process = process.dwProcessId;
    EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&scan));
    for (HWND window : scan.windows) {
      if (!seen.insert(window).second) continue;
      const std::wstring kind = ClassOf(window);
      if (kind == L"#32770") {
        Emit(DialogReport(window));
        if (GetDlgItem(window, kResolutionList)) {
          AnswerOptionsDialog(window, options);
        } else {
          if (options.closeOnBox && playerWindow && !CloseAndWait(playerWindow, process, deadline)) break;
          Click(window, IDOK);
        }
      } else {
        Emit(WindowReport(window));
        if (kind != options.closeWindowClass) continue;
        playerWindow = window;
        if (!options.closeOnBox) PostMessageW(window, WM_CLOSE, 0, 0);
      }
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  Emit("{\"event\":\"exit\",\"status\":" + std::to_string(status) + "}");
  return 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    auto value = [&]() -> const wchar_t* { return i + 1 < argc ? argv[++i] : nullptr; };
    const wchar_t* v = nullptr;
    if (arg == L"--") {
      options.player.assign(argv + i + 1, argv + argc);
      break;
    } else if (arg == L"--choose" && (v = value())) {
      options.choose = _wtoi(v);
    } else if (arg == L"--full-screen" && (v = value())) {
      options.fullScreen = _wtoi(v);
    } else if (arg == L"--press" && (v = value())) {
      options.press = v;
    } else if (arg == L"--close-window" && (v = value())) {
      options.closeWindowClass = v;
    } else if (arg == L"--close-on-box") {
      options.closeOnBox = true;
    } else if (arg == L"--stderr" && (v = value())) {
      options.stderrPath = v;
    } else if (arg == L"--timeout" && (v = value())) {
      options.timeoutSeconds = _wtof(v);
    } else {
      std::fprintf(stderr, "pel_dialog_watcher: unknown or incomplete option %s\n", ToUtf8(arg).c_str());
      return false;
    }
  }
  return !options.player.empty();
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Options options;
  if (!argv || !ParseOptions(argc, argv, options)) {
    std::fputs(
        "usage: pel_dialog_watcher [--choose N] [--full-screen 0|1] [--press ok|cancel] "
        "[--close-window CLASS] [--close-on-box] [--stderr FILE] [--timeout SECONDS] -- PLAYER [ARGS...]\n",
        stderr);
    return 2;
  }
  PROCESS_INFORMATION process{};
  if (!StartPlayer(options, process)) {
    std::fprintf(stderr, "pel_dialog_watcher: cannot start %s (error %lu)\n",
                 ToUtf8(options.player[0]).c_str(), GetLastError());
    return 2;
  }
  int result = Watch(options, process);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
