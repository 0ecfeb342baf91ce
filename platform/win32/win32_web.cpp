// The Windows side of the web: the browser through the shell, transfers through WinINet.

#include <windows.h>
// after windows.h, which they build on
#include <shellapi.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

namespace pel {

void OpenUrlInBrowser(const char* url) {
  // The browser takes the focus, so the key-up messages of keys held now may never arrive.
  ClearKeyState();
  // Batch runs (tests, captures) never open anything on the desktop.
  if (!url || !*url || IsBatchMode()) return;
  // Only web addresses: the shell would run a program or open a local file for other texts.
  const std::string address = url;
  if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) return;
  ShellExecuteW(nullptr, L"open", Utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {

bool AllowedScheme(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "ftp://"}) {
    if (url.size() >= std::strlen(scheme) && _strnicmp(url.c_str(), scheme, std::strlen(scheme)) == 0)
      return true;
  }
  return false;
}

}  // namespace

bool FetchUrl(const std::string& url, std::vector<uint8_t>& data, bool (*stop)(void* token), void* token) {
  data.clear();
  // Project addresses are web pages: local files and other schemes are not fetched.
  if (!AllowedScheme(url)) return false;
  HINTERNET session = InternetOpenW(L"PEL", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) return false;
  DWORD timeout = 30000;
  InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
  // A server that stops sending for a minute ends the download with what arrived.
  DWORD receive = 60000;
  InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
  HINTERNET request =
      InternetOpenUrlW(session, Utf8ToWide(url.c_str()).c_str(), nullptr, 0,
                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
  if (!request) {
    InternetCloseHandle(session);
    return false;
  }
  bool ok = true;
  uint8_t buffer[16384];
  while (ok && data.size() < kMaxDownloadSize) {
    if (stop && stop(token)) {
      ok = false;
      break;
    }
    DWORD n = 0;
    if (!InternetReadFile(request, buffer, sizeof buffer, &n)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // Longer responses are cut at the limit.
    const size_t keep = std::min<size_t>(n, kMaxDownloadSize - data.size());
    data.insert(data.end(), buffer, buffer + keep);
  }
  InternetCloseHandle(request);
  InternetCloseHandle(session);
  return ok;
}

}  // namespace pel
