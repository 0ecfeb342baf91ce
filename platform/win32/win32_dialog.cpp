// The options dialog from its resource template IDDLG_OPTIONSDIALOG (win32_resources.rc): the screen-mode
// list, the full-screen check box, OK and Cancel.

#include <windows.h>

#include <cstdio>

#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

struct DialogState {
  SettingsChoice choice;
  const ScreenModeChoice* modes = nullptr;
  int modeCount = 0;
};

void FillModes(HWND dialog, const DialogState& state) {
  HWND list = GetDlgItem(dialog, PEL_IDC_RESOLUTION);
  for (int i = 0; i < state.modeCount; ++i) {
    wchar_t text[64];
    if (i == 0) {
      std::swprintf(text, 64, L"Use Desktop resolution");
    } else {
      std::swprintf(text, 64, L"%dx%d", state.modes[i].width, state.modes[i].height);
    }
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(state.choice.resolutionIndex), 0);
  CheckDlgButton(dialog, PEL_IDC_FULLSCREEN, state.choice.useFullScreen ? BST_CHECKED : BST_UNCHECKED);
}

// Its top-left corner 104 x 60 pixels up and left of the desktop's centre: the template is about twice
// that size, so the dialog sits in the middle of the screen the player's window opens on.
void PlaceOnDesktop(HWND dialog) {
  RECT desktop{};
  if (!GetClientRect(GetDesktopWindow(), &desktop)) return;
  SetWindowPos(dialog, nullptr, desktop.right / 2 - 104, desktop.bottom / 2 - 60, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogState* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      FillModes(dialog, *reinterpret_cast<DialogState*>(lParam));
      PlaceOnDesktop(dialog);
      SetForegroundWindow(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          LRESULT index = SendDlgItemMessageW(dialog, PEL_IDC_RESOLUTION, CB_GETCURSEL, 0, 0);
          if (index >= 0) state->choice.resolutionIndex = static_cast<int>(index);
          state->choice.useFullScreen = IsDlgButtonChecked(dialog, PEL_IDC_FULLSCREEN) == BST_CHECKED;
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool RunOptionsDialogBox(void* instance, SettingsChoice& choice, const ScreenModeChoice* modes,
                         int modeCount) {
  DialogState state;
  state.choice = choice;
  if (state.choice.resolutionIndex < 0 || state.choice.resolutionIndex >= modeCount)
    state.choice.resolutionIndex = 0;
  state.modes = modes;
  state.modeCount = modeCount;
  // Without the template (-1) the dialog cannot be shown, which counts as not confirmed.
  INT_PTR result = DialogBoxParamW(static_cast<HINSTANCE>(instance), L"IDDLG_OPTIONSDIALOG", nullptr,
                                   &DialogProc, reinterpret_cast<LPARAM>(&state));
  if (result != IDOK) return false;
  choice = state.choice;
  return true;
}

}  // namespace pel
