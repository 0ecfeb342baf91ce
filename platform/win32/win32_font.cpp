// The system typeface on Windows: GDI chooses the face for a bold "Lucida Console" as it would for any
// program (the face itself, or the system's replacement for it), GetFontData hands over that face's
// file, and the shared FreeType code renders it, so that the same face gives the same pixels as on
// Linux. A face whose file GDI cannot give (a bitmap font) is rendered by GDI itself as 65-level grey
// outlines. Any thread may call these; the face is looked up once, under a lock.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/encoding.h"
#include "platform/freetype_glyphs.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

namespace pel {
namespace {

constexpr wchar_t kFaceName[] = L"Lucida Console";
constexpr int kWeight = 1000;
// GetFontData's table tag for the whole of a font collection ("ttcf", as the bytes of a DWORD).
constexpr DWORD kCollectionTag = 0x66637474;

// kCell: a positive height asks for a cell of that height, with characters that wide on average, as
// projects' text fonts do; kEm: a negative height is the em, the face's own proportions.
HFONT MakeFont(int pixels, GlyphShape shape) {
  const bool cell = shape == GlyphShape::kCell;
  return CreateFontW(cell ? pixels : -pixels, cell ? pixels : 0, 0, 0, kWeight, FALSE, FALSE, FALSE,
                     ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                     FIXED_PITCH | FF_MODERN, kFaceName);
}

// A memory device context with a font selected into it; both are released with it.
class SelectedFont {
 public:
  explicit SelectedFont(HFONT font) : dc_(CreateCompatibleDC(nullptr)), font_(font) {
    if (dc_ && font_) old_ = SelectObject(dc_, font_);
  }
  ~SelectedFont() {
    if (dc_ && old_) SelectObject(dc_, old_);
    if (font_) DeleteObject(font_);
    if (dc_) DeleteDC(dc_);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;
  bool Ok() const { return dc_ && font_ && old_; }
  HDC Dc() const { return dc_; }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_ = nullptr;
};

bool ReadFontData(HDC dc, DWORD table, std::vector<uint8_t>& bytes) {
  const DWORD size = GetFontData(dc, table, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) return false;
  bytes.assign(size, 0);
  return GetFontData(dc, table, 0, bytes.data(), size) == size;
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// In a collection, the selected face is the one whose table directory is the one GDI gives for it
// (offset table of 12 bytes, then 16 bytes per table, the count big-endian at bytes 4-5); -1 if none.
int FaceInCollection(HDC dc, const std::vector<uint8_t>& collection) {
  uint8_t head[12];
  if (collection.size() < 12 || GetFontData(dc, 0, 0, head, sizeof head) != sizeof head) return -1;
  const size_t directory = 12 + 16 * size_t{static_cast<uint16_t>((head[4] << 8) | head[5])};
  std::vector<uint8_t> own(directory);
  if (GetFontData(dc, 0, 0, own.data(), static_cast<DWORD>(directory)) != directory) return -1;
  const uint32_t faces = BigEndian32(&collection[8]);
  for (uint32_t i = 0; i < faces && 12 + 4 * size_t{i} + 4 <= collection.size(); ++i) {
    const size_t offset = BigEndian32(&collection[12 + 4 * size_t{i}]);
    if (offset + directory <= collection.size() &&
        std::memcmp(&collection[offset], own.data(), directory) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The file of the face selected into `dc`: a single face whole; for a face of a collection the whole
// collection and the face's number in it.
bool ReadFaceFile(HDC dc, std::vector<uint8_t>& bytes, int& index) {
  index = 0;
  if (ReadFontData(dc, kCollectionTag, bytes) && bytes.size() >= 12 &&
      std::memcmp(bytes.data(), "ttcf", 4) == 0) {
    index = FaceInCollection(dc, bytes);
    return index >= 0;
  }
  return ReadFontData(dc, 0, bytes);
}

struct SystemFace {
  std::wstring name;  // the face GDI chose
  std::vector<uint8_t> file;
  int index = 0;
};

const SystemFace& FindFace() {
  static std::mutex mutex;
  static SystemFace cached;
  static bool searched = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (searched) return cached;
  searched = true;
  SelectedFont selected(MakeFont(16, GlyphShape::kEm));
  if (!selected.Ok()) return cached;
  wchar_t face[LF_FACESIZE] = {};
  if (GetTextFaceW(selected.Dc(), LF_FACESIZE, face) > 0) cached.name = face;
  if (!ReadFaceFile(selected.Dc(), cached.file, cached.index)) cached.file.clear();
  return cached;
}

GlyphBitmap RenderGdiGlyph(HDC dc, int code, std::vector<uint8_t>& buffer) {
  GlyphBitmap glyph;
  glyph.code = code;
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  const UINT character = Cp1252ToUnicode(static_cast<uint8_t>(code));
  GLYPHMETRICS gm{};
  const DWORD bytes = GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
  glyph.advance = gm.gmCellIncX;
  if (bytes == GDI_ERROR || bytes == 0) return glyph;
  buffer.assign(bytes, 0);
  GetGlyphOutlineW(dc, character, GGO_GRAY8_BITMAP, &gm, bytes, buffer.data(), &identity);
  glyph.width = static_cast<int>(gm.gmBlackBoxX);
  glyph.height = static_cast<int>(gm.gmBlackBoxY);
  glyph.left = gm.gmptGlyphOrigin.x;
  glyph.top = gm.gmptGlyphOrigin.y;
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
  return glyph;
}

// For a face without a file to hand over, or one FreeType cannot open: GDI's own grey outlines of it.
bool RenderGdiGlyphs(int size, int firstCode, int endCode, GlyphSet& out, GlyphShape shape) {
  const int pixels = size - 2;
  if (pixels < 1 || firstCode < 0 || endCode > 256 || endCode < firstCode) return false;
  SelectedFont selected(MakeFont(pixels, shape));
  if (!selected.Ok()) return false;
  TEXTMETRICW metrics{};
  GetTextMetricsW(selected.Dc(), &metrics);
  GlyphSet set;
  set.face = WideToUtf8(FindFace().name.c_str()) + " (GDI)";
  set.pixelHeight = pixels;
  set.ascent = static_cast<int>(metrics.tmAscent);
  set.descent = static_cast<int>(metrics.tmDescent);
  set.firstCode = firstCode;
  set.glyphs.reserve(static_cast<size_t>(endCode - firstCode));
  std::vector<uint8_t> buffer;
  for (int code = firstCode; code < endCode; ++code)
    set.glyphs.push_back(RenderGdiGlyph(selected.Dc(), code, buffer));
  out = std::move(set);
  return true;
}

}  // namespace

std::string GetSystemFontPath() {
  return WideToUtf8(FindFace().name.c_str());
}

bool CreateGlyphBitmaps(int size, int firstCode, int endCode, GlyphSet& out, GlyphShape shape) {
  const SystemFace& face = FindFace();
  if (face.file.empty()) return RenderGdiGlyphs(size, firstCode, endCode, out, shape);
  FaceFile file;
  file.data = face.file.data();
  file.size = face.file.size();
  file.index = face.index;
  // GDI thickens a face lighter than the weight asked for; so does the rendering of its file.
  file.synthesizeBold = true;
  return RenderFaceGlyphs(file, size, firstCode, endCode, shape, out) ||
         RenderGdiGlyphs(size, firstCode, endCode, out, shape);
}

}  // namespace pel
