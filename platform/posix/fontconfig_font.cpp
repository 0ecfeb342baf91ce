// The system typeface on Linux: fontconfig picks a bold monospace face, the shared FreeType code renders
// it. Any thread may call these; the search runs once, under a lock.

#include <fontconfig/fontconfig.h>

#include <mutex>

#include "platform/freetype_glyphs.h"
#include "platform/platform.h"

namespace pel {
namespace {

// The face file, its number in a collection and whether fontconfig asks for it to be emboldened (it does
// when the best monospace face it has is not bold).
FaceFile FindFace() {
  static std::mutex mutex;
  static FaceFile cached;
  static bool searched = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (searched) return cached;
  searched = true;
  if (!FcInit()) return cached;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:bold"));
  if (!pattern) return cached;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      cached.path = reinterpret_cast<const char*>(file);
      FcPatternGetInteger(match, FC_INDEX, 0, &cached.index);
      FcBool embolden = FcFalse;
      FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
      cached.synthesizeBold = embolden == FcTrue;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return cached;
}

}  // namespace

std::string GetSystemFontPath() {
  return FindFace().path;
}

bool CreateGlyphBitmaps(int size, int firstCode, int endCode, GlyphSet& out, GlyphShape shape) {
  return RenderFaceGlyphs(FindFace(), size, firstCode, endCode, shape, out);
}

}  // namespace pel
