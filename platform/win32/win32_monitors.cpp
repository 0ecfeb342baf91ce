// The displays of a Windows desktop, numbered as --display and PELPAK_DISPLAY count them: the primary
// display is 0, the others follow in the system's order. Main thread.

#include <windows.h>

#include <vector>

#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* list = reinterpret_cast<std::vector<DisplayArea>*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  DisplayArea area;
  area.device = info.szDevice;
  area.left = info.rcMonitor.left;
  area.top = info.rcMonitor.top;
  area.width = info.rcMonitor.right - info.rcMonitor.left;
  area.height = info.rcMonitor.bottom - info.rcMonitor.top;
  area.monitor = monitor;
  if (info.dwFlags & MONITORINFOF_PRIMARY) {
    list->insert(list->begin(), area);
  } else {
    list->push_back(area);
  }
  return TRUE;
}

}  // namespace

std::vector<DisplayArea> ListDisplays() {
  std::vector<DisplayArea> list;
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&list));
  if (list.empty()) {
    // A desktop that lists no monitor still has its screen.
    DisplayArea screen;
    screen.width = GetSystemMetrics(SM_CXSCREEN);
    screen.height = GetSystemMetrics(SM_CYSCREEN);
    list.push_back(screen);
  }
  return list;
}

int DisplayOfMonitor(const std::vector<DisplayArea>& displays, void* monitor) {
  for (size_t i = 0; i < displays.size(); ++i) {
    if (displays[i].monitor == monitor) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace pel
