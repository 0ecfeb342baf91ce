// Glyph bitmaps rendered by FreeType from a face's file: the sizing rule of the Windows font mapper, grey
// coverage and pen metrics.

#include "platform/freetype_glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/encoding.h"

namespace pel {
namespace {

// The Windows font mapper's rule for a font asked for with a cell height and an average character width
// of `pixels`: the em is scaled so that ascent + descent fill the height, and separately in x so that the
// face's average character width (its advance, for a monospace face) fills the width.
void SetCellSize(FT_Face face, int pixels) {
  double cellUnits = static_cast<double>(face->ascender - face->descender);
  double averageUnits = 0;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) cellUnits = os2->usWinAscent + os2->usWinDescent;
    averageUnits = os2->xAvgCharWidth;
  }
  if (averageUnits <= 0) averageUnits = face->max_advance_width;
  const double em = face->units_per_EM;
  if (cellUnits <= 0 || averageUnits <= 0 || em <= 0) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    return;
  }
  // 26.6 fixed point at 72 dots per inch: points are pixels.
  const auto height = static_cast<FT_F26Dot6>(pixels * em / cellUnits * 64.0 + 0.5);
  const auto width = static_cast<FT_F26Dot6>(pixels * em / averageUnits * 64.0 + 0.5);
  FT_Set_Char_Size(face, width, height, 72, 72);
}

FT_Error OpenFace(FT_Library library, const FaceFile& file, FT_Face* face) {
  if (file.data) {
    return FT_New_Memory_Face(library, file.data, static_cast<FT_Long>(file.size), file.index, face);
  }
  return FT_New_Face(library, file.path.c_str(), file.index, face);
}

std::string FaceName(FT_Face face) {
  std::string name = face->family_name ? face->family_name : "";
  if (face->style_name && *face->style_name) name += std::string(name.empty() ? "" : " ") + face->style_name;
  return name;
}

// Loads and renders one glyph into the face's slot; false for a glyph the face cannot give.
bool RenderGlyph(FT_Face face, FT_UInt index, bool embolden) {
  if (!embolden) return FT_Load_Glyph(face, index, FT_LOAD_RENDER) == 0;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
  FT_GlyphSlot_Embolden(face->glyph);
  return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

GlyphBitmap CopyGlyph(int code, const FT_GlyphSlot slot) {
  GlyphBitmap glyph;
  glyph.code = code;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.height = static_cast<int>(bitmap.rows);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.advance = static_cast<int>(slot->advance.x >> 6);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height));
  for (int y = 0; y < glyph.height; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < glyph.width; ++x) {
      const uint8_t value =
          bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
      glyph.coverage[static_cast<size_t>(y * glyph.width + x)] = value;
    }
  }
  return glyph;
}

}  // namespace

bool RenderFaceGlyphs(const FaceFile& file, int size, int firstCode, int endCode, GlyphShape shape,
                      GlyphSet& out) {
  const int pixels = size - 2;
  if (pixels < 1 || firstCode < 0 || endCode > 256 || endCode < firstCode) return false;
  if (!file.data && file.path.empty()) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  if (OpenFace(library, file, &face) != 0) {
    FT_Done_FreeType(library);
    return false;
  }
  if (shape == GlyphShape::kCell) {
    SetCellSize(face, pixels);
  } else {
    // The em at the size: the face's own proportions, for the player's own dialog.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  }
  const bool embolden = file.synthesizeBold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  GlyphSet set;
  set.face = FaceName(face) + (embolden ? " (emboldened)" : "");
  set.pixelHeight = pixels;
  set.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  set.descent = static_cast<int>(-(face->size->metrics.descender >> 6));
  set.firstCode = firstCode;
  set.glyphs.reserve(static_cast<size_t>(endCode - firstCode));
  for (int code = firstCode; code < endCode; ++code) {
    const FT_UInt index = FT_Get_Char_Index(face, Cp1252ToUnicode(static_cast<uint8_t>(code)));
    if (RenderGlyph(face, index, embolden)) {
      set.glyphs.push_back(CopyGlyph(code, face->glyph));
    } else {
      GlyphBitmap blank;
      blank.code = code;
      set.glyphs.push_back(std::move(blank));
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  out = std::move(set);
  return true;
}

}  // namespace pel
