// The options dialog's behaviour and drawing, apart from any window system: the back end feeds it keys and
// clicks and shows the pixels it draws. Six screen modes in a list, a full-screen check box, OK and Cancel.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pel {

class OptionsDialog {
 public:
  enum class Result { kOpen, kOk, kCancel };
  enum class Focus { kList, kCheckBox, kOk, kCancel };
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 252;

  OptionsDialog(const SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount);

  // Virtual-key codes: arrows choose the mode (up, down) or move between the controls (left, right, tab),
  // space toggles the check box or presses the focused button, Return closes with OK (or presses the
  // focused button), Escape closes with Cancel.
  void HandleKey(int virtualKey);
  // Left click at client pixels.
  void HandleClick(int x, int y);
  void Close() { result_ = Result::kCancel; }

  Result GetResult() const { return result_; }
  const SettingsChoice& Choice() const { return choice_; }
  Focus GetFocus() const { return focus_; }
  const std::vector<std::string>& Entries() const { return entries_; }

  // Draws the dialog into kWidth x kHeight pixels of 0xAARRGGBB, top row first. `glyphs` may be empty
  // (no text is drawn then).
  void Draw(uint32_t* pixels, const GlyphSet& glyphs) const;

 private:
  struct Rect {
    int x, y, w, h;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  };
  Rect RowRect(int row) const;
  static Rect CheckBoxRect();
  static Rect OkRect();
  static Rect CancelRect();
  void Press(Focus control);

  SettingsChoice choice_;
  std::vector<std::string> entries_;
  Focus focus_ = Focus::kOk;
  Result result_ = Result::kOpen;
};

}  // namespace pel
