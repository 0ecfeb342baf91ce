/*
 * Runs a small settings dialog that is drawn in software into a pixel buffer. The constructor
 * builds the list of resolutions, HandleKey and HandleClick change the choice, the focus or the
 * result, and Draw paints the current state without changing it. Clicks and drawing take their
 * rectangles from the same functions, so what is seen is what can be hit. Once the result is no
 * longer open, further input is ignored.
 */
#include "platform/options_dialog.h"

#include <algorithm>

#include "platform/input.h"

namespace pel {
namespace {

constexpr uint32_t kBackground = 0xFFE8E8E8;
constexpr uint32_t kText = 0xFF101010;
constexpr uint32_t kFrame = 0xFF707070;
constexpr uint32_t kListBack = 0xFFFFFFFF;
constexpr uint32_t kSelected = 0xFF3070C0;
constexpr uint32_t kSelectedText = 0xFFFFFFFF;
constexpr uint32_t kButton = 0xFFD0D0D0;
constexpr uint32_t kFocusRing = 0xFF2060D0;
constexpr int kRowHeight = 22;
constexpr int kListTop = 32;

struct Canvas {
  uint32_t* pixels;
  int width, height;

  // Clips to the canvas, so callers may pass rectangles that stick out: x = -2 with w = 5 paints
  // columns 0 to 2.
  void Fill(int x, int y, int w, int h, uint32_t color) const {
    for (int yy = std::max(0, y); yy < std::min(height, y + h); ++yy) {
      for (int xx = std::max(0, x); xx < std::min(width, x + w); ++xx) pixels[yy * width + xx] = color;
    }
  }
  // The frame lies inside the rectangle, so a thicker one grows inwards.
  void Outline(int x, int y, int w, int h, uint32_t color, int thickness = 1) const {
    Fill(x, y, w, thickness, color);
    Fill(x, y + h - thickness, w, thickness, color);
    Fill(x, y, thickness, h, color);
    Fill(x + w - thickness, y, thickness, h, color);
  }
  void Blend(int x, int y, uint32_t color, uint8_t coverage) const {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0) return;
    uint32_t& dst = pixels[y * width + x];
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t s = (color >> shift) & 255, d = (dst >> shift) & 255;
      // Mixes each colour channel by coverage. For kText over white at coverage 128, a channel
      // gives (16 * 128 + 255 * 127) / 255 = 135.
      out |= ((s * coverage + d * (255 - coverage)) / 255) << shift;
    }
    dst = out;
  }
  // Text with its baseline at `baseline`, starting at `x`.
  void Text(const GlyphSet& glyphs, int x, int baseline, const std::string& text, uint32_t color) const {
    // Reading bytes as unsigned keeps codes above 127 from turning negative. A code without a
    // glyph is skipped and takes no width.
    for (unsigned char c : text) {
      int index = c - glyphs.firstCode;
      if (index < 0 || index >= static_cast<int>(glyphs.glyphs.size())) continue;
      const GlyphBitmap& g = glyphs.glyphs[static_cast<size_t>(index)];
      for (int gy = 0; gy < g.height; ++gy) {
        for (int gx = 0; gx < g.width; ++gx) {
          // `left` and `top` place the bitmap relative to the pen: its first row lies `top` pixels
          // above the baseline.
          Blend(x + g.left + gx, baseline - g.top + gy, color,
                g.coverage[static_cast<size_t>(gy * g.width + gx)]);
        }
      }
      x += g.advance;
    }
  }
};

// Must skip the same codes and add the same advances as Canvas::Text, or centred labels would sit
// off centre.
int TextWidth(const GlyphSet& glyphs, const std::string& text) {
  int w = 0;
  for (unsigned char c : text) {
    int index = c - glyphs.firstCode;
    if (index >= 0 && index < static_cast<int>(glyphs.glyphs.size()))
      w += glyphs.glyphs[static_cast<size_t>(index)].advance;
  }
  return w;
}

}  // namespace

OptionsDialog::OptionsDialog(const SettingsChoice& choice, const ScreenModeChoice* modes, int modeCount)
    : choice_(choice) {
  entries_.push_back("Use Desktop resolution");
  // Starts at 1 because row 0 is the desktop entry. Row i thus stands for modes[i], and
  // resolutionIndex serves as an index into both.
  for (int i = 1; i < modeCount && modes; ++i) {
    entries_.push_back(std::to_string(modes[i].width) + "x" + std::to_string(modes[i].height));
  }
  int last = static_cast<int>(entries_.size()) - 1;
  // An index outside the list is pulled in: with four modes, 9 becomes 3. Without modes only row 0
  // is left.
  choice_.resolutionIndex = std::clamp(choice_.resolutionIndex, 0, last);
}

OptionsDialog::Rect OptionsDialog::RowRect(int row) const {
  return {12, kListTop + row * kRowHeight, kWidth - 24, kRowHeight};
}
OptionsDialog::Rect OptionsDialog::CheckBoxRect() {
  // Sits 10 pixels below the space of six rows: 32 + 6 * 22 + 10 = 174.
  return {12, kListTop + 6 * kRowHeight + 10, 150, 20};
}
OptionsDialog::Rect OptionsDialog::OkRect() {
  return {kWidth - 196, kHeight - 40, 86, 28};
}
OptionsDialog::Rect OptionsDialog::CancelRect() {
  return {kWidth - 98, kHeight - 40, 86, 28};
}

// Shared by keyboard and mouse. Setting result_ is what closes the dialog to further input.
void OptionsDialog::Press(Focus control) {
  switch (control) {
    case Focus::kList:
      break;
    case Focus::kCheckBox:
      choice_.useFullScreen = !choice_.useFullScreen;
      break;
    case Focus::kOk:
      result_ = Result::kOk;
      break;
    case Focus::kCancel:
      result_ = Result::kCancel;
      break;
  }
}

void OptionsDialog::HandleKey(int virtualKey) {
  if (result_ != Result::kOpen) return;
  int last = static_cast<int>(entries_.size()) - 1;
  int focus = static_cast<int>(focus_);
  switch (virtualKey) {
    case kVkUp:
      // The arrows move the selection whichever control has the focus, and stop at the ends of the
      // list.
      choice_.resolutionIndex = std::max(0, choice_.resolutionIndex - 1);
      break;
    case kVkDown:
      choice_.resolutionIndex = std::min(last, choice_.resolutionIndex + 1);
      break;
    case kVkRight:
    case kVkTab:
      focus_ = static_cast<Focus>((focus + 1) % 4);
      break;
    case kVkLeft:
      // Adding 3 steps back by one modulo 4 without going negative: 0 becomes 3. This relies on
      // the focus values running from 0 to 3.
      focus_ = static_cast<Focus>((focus + 3) % 4);
      break;
    case kVkSpace:
      Press(focus_);
      break;
    case kVkReturn:
      // Return accepts the dialog even from the list or the check box; only a focused Cancel
      // button makes it cancel. Space is the key that toggles the check box.
      Press(focus_ == Focus::kCancel ? Focus::kCancel : Focus::kOk);
      break;
    case kVkEscape:
      result_ = Result::kCancel;
      break;
    default:
      break;
  }
}

// Rows are tested first and the first hit wins; a click outside every control changes nothing.
void OptionsDialog::HandleClick(int x, int y) {
  if (result_ != Result::kOpen) return;
  for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
    if (RowRect(row).Contains(x, y)) {
      choice_.resolutionIndex = row;
      focus_ = Focus::kList;
      return;
    }
  }
  if (CheckBoxRect().Contains(x, y)) {
    focus_ = Focus::kCheckBox;
    Press(Focus::kCheckBox);
  } else if (OkRect().Contains(x, y)) {
    Press(Focus::kOk);
  } else if (CancelRect().Contains(x, y)) {
    Press(Focus::kCancel);
  }
}

// `pixels` must hold kWidth * kHeight values, row after row without padding. Later shapes paint
// over earlier ones, so backgrounds come first.
void OptionsDialog::Draw(uint32_t* pixels, const GlyphSet& glyphs) const {
  Canvas c{pixels, kWidth, kHeight};
  c.Fill(0, 0, kWidth, kHeight, kBackground);
  c.Outline(0, 0, kWidth, kHeight, kFrame);
  // Baseline that centres text in a row: ascent 12 and descent 3 give (22 + 12 - 3) / 2 = 15
  // pixels below the row's top. Without an ascent it falls back to 11.
  int textOffset = glyphs.ascent > 0 ? (kRowHeight + glyphs.ascent - glyphs.descent) / 2 : kRowHeight / 2;
  c.Text(glyphs, 12, 22, "Screen mode", kText);

  int rows = static_cast<int>(entries_.size());
  c.Fill(10, kListTop - 2, kWidth - 20, rows * kRowHeight + 4, kListBack);
  c.Outline(10, kListTop - 2, kWidth - 20, rows * kRowHeight + 4,
            focus_ == Focus::kList ? kFocusRing : kFrame);
  for (int row = 0; row < rows; ++row) {
    Rect r = RowRect(row);
    bool selected = row == choice_.resolutionIndex;
    if (selected) c.Fill(r.x, r.y, r.w, r.h, kSelected);
    c.Text(glyphs, r.x + 6, r.y + textOffset, entries_[static_cast<size_t>(row)],
           selected ? kSelectedText : kText);
  }

  Rect box = CheckBoxRect();
  c.Fill(box.x, box.y + 3, 14, 14, kListBack);
  c.Outline(box.x, box.y + 3, 14, 14, kFrame);
  // The mark is inset by 3 on each side of the 14-pixel box: 3 + 8 + 3.
  if (choice_.useFullScreen) c.Fill(box.x + 3, box.y + 6, 8, 8, kText);
  c.Text(glyphs, box.x + 22, box.y + 16, "Full screen", kText);
  if (focus_ == Focus::kCheckBox) c.Outline(box.x - 2, box.y, box.w, box.h, kFocusRing);

  auto button = [&](Rect r, const char* label, bool focused) {
    c.Fill(r.x, r.y, r.w, r.h, kButton);
    c.Outline(r.x, r.y, r.w, r.h, focused ? kFocusRing : kFrame, focused ? 2 : 1);
    int w = TextWidth(glyphs, label);
    // Centres the label both ways: a text 20 wide in a button of 86 starts 33 pixels in.
    c.Text(glyphs, r.x + (r.w - w) / 2, r.y + (r.h + glyphs.ascent - glyphs.descent) / 2, label, kText);
  };
  button(OkRect(), "OK", focus_ == Focus::kOk);
  button(CancelRect(), "Cancel", focus_ == Focus::kCancel);
}

}  // namespace pel
