// Glyph bitmaps of the system typeface through GDI: a bold "Lucida Console" (or the system's substitute
// for it) rendered as 65-level grey outlines into memory. Any thread may call these; every call makes its
// own device context and font.

#include <windows.h>

#include <mutex>

#include "platform/encoding.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

constexpr wchar_t kFaceName[] = L"Lucida Console";

// kCell: a positive height asks for a cell of that height, with characters that wide on average, as
// projects' text fonts do; kEm: a negative height is the em, the face's own proportions.
HFONT MakeFont(int pixels, GlyphShape shape) {
  const bool cell = shape == GlyphShape::kCell;
  return CreateFontW(cell ? pixels : -pixels, cell ? pixels : 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, kFaceName);
}

}  // namespace

std::string GetSystemFontPath() {
  // GDI picks the face by name; report the face it really chose.
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return "";
  HFONT font = MakeFont(16, GlyphShape::kEm);
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return WideToUtf8(face);
}

bool CreateGlyphBitmaps(int size, int firstCode, int endCode, GlyphSet& out, GlyphShape shape) {
  int pixels = size - 2;
  if (pixels < 1 || firstCode < 0 || endCode > 256 || endCode < firstCode) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  HFONT font = MakeFont(pixels, shape);
  if (!font) {
    DeleteDC(dc);
    return false;
  }
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  GlyphSet set;
  set.pixelHeight = pixels;
  set.ascent = static_cast<int>(metrics.tmAscent);
  set.descent = static_cast<int>(metrics.tmDescent);
  set.firstCode = firstCode;
  set.glyphs.reserve(static_cast<size_t>(endCode - firstCode));
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  std::vector<uint8_t> buffer;
  for (int code = firstCode; code < endCode; ++code) {
    GlyphBitmap glyph;
    glyph.code = code;
    const UINT character = Cp1252ToUnicode(static_cast<uint8_t>(code));
    GLYPHMETRICS gm{};
    DWORD bytes = GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
    glyph.advance = gm.gmCellIncX;
    if (bytes != GDI_ERROR && bytes > 0) {
      buffer.assign(bytes, 0);
      GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, bytes, buffer.data(), &identity);
      glyph.width = static_cast<int>(gm.gmBlackBoxX);
      glyph.height = static_cast<int>(gm.gmBlackBoxY);
      glyph.left = gm.gmptGlyphOrigin.x;
      glyph.top = gm.gmptGlyphOrigin.y;
      glyph.advance = gm.gmCellIncX;
      // Rows are padded to four bytes; levels run 0..64.
      const size_t pitch = (static_cast<size_t>(glyph.width) + 3) & ~size_t{3};
      glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height));
      for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
          const size_t at = static_cast<size_t>(y) * pitch + static_cast<size_t>(x);
          const int level = at < buffer.size() ? buffer[at] : 0;
          glyph.coverage[static_cast<size_t>(y * glyph.width + x)] =
              static_cast<uint8_t>(std::min(255, level * 255 / 64));
        }
      }
    }
    set.glyphs.push_back(std::move(glyph));
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  out = std::move(set);
  return true;
}

}  // namespace pel
