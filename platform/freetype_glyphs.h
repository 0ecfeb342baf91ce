// Glyph bitmaps of the system typeface rendered by FreeType from the face's own file, on disk or in memory:
// the one rasteriser of every build, so that the same face gives the same pixels on Linux and on Windows.
// The system halves only find the face (fontconfig on Linux, GDI on Windows) and hand it over here.
// Any thread may call these; every call opens the face anew, so nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace pel {

// Where a face's file is: a path, or its bytes (which must stay alive during the call).
struct FaceFile {
  std::string path;
  const uint8_t* data = nullptr;
  size_t size = 0;
  int index = 0;  // the face's number within a font collection, 0 for a single face
  // Thicken the strokes when the face itself is not bold, as the system's font mapper does for a bold
  // request it can only meet with a lighter face.
  bool synthesizeBold = false;
};

// Renders firstCode .. endCode - 1 (Windows-1252) from the face at `size` (see GlyphShape). False when the
// size or range is out of bounds or the face cannot be opened.
bool RenderFaceGlyphs(const FaceFile& face, int size, int firstCode, int endCode, GlyphShape shape,
                      GlyphSet& out);

}  // namespace pel
