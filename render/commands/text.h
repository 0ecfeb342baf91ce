// Fonts and text: TFont cuts a grid of character cells out of a bitmap, or renders the system typeface
// once into glyph bitmaps of 16, 32 and 64 pixels; TRenderText draws a line or lines of 8-bit text, one
// textured square per character, on the screen or in the scene, from a fixed text, a text or number
// expression or a script array, with a per-glyph script that may move, scale and turn each glyph.
// Main thread only (fonts build textures).
#pragma once

#include <cstdint>
#include <string>

#include "framework/component.h"
#include "render/commands/render_commands.h"

namespace pel {

class TGLDriverBase;

class TFont : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 35;
  // The built-in font's glyph sizes in pixels, and its characters.
  static constexpr int kSystemSizes[3] = {16, 32, 64};
  static constexpr int kFirstSystemCode = 33;
  static constexpr int kSystemGlyphCount = 95;  // codes 33 .. 127; 127 stays blank

  ~TFont() override;
  void DeclareProperties(TPelPropertyList* list) override;
  // The glyph textures go with the context: the glyphs are rendered again at the next draw.
  void ReleaseGraphics() override;

  // Computes the cell numbers of a bitmap font, or renders the system typeface; runs once.
  void InitFont();
  // Draws one glyph as a unit square with the right texture; `first` is true for the first glyph of a
  // text (a bitmap font binds its bitmap then).
  void RenderGlyph(TGLDriverBase* driver, int code, int pixelSize, bool first);
  bool IsSystemFont() const { return Bitmap == nullptr; }

  TPelComponent* Bitmap = nullptr;
  int32_t FirstCode = 0;
  int32_t CellWidth = 0;
  int32_t CellHeight = 0;
  int32_t CellGap = 0;

  // ---- Computed by InitFont ----
  bool Initialized = false;
  int32_t PerRow = 0;
  float CellScaleX = 0, CellScaleY = 0, StepX = 0, StepY = 0, Top = 0;
  // The system typeface's glyph bitmaps, one owned list per size (codes 33 .. 127).
  TPelComponentList* Glyphs[3] = {nullptr, nullptr, nullptr};

 private:
  void DeleteGlyphs();
  void InitBitmapFont();
  void InitSystemFont();
};

class TRenderText : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 48;
  // Composed and array texts stop at this many characters.
  static constexpr int kMaxComposedLength = 8190;

  void DeclareProperties(TPelPropertyList* list) override;
  // Destroys the process-wide default font; it is made again by the next draw that needs it.
  void ReleaseGraphics() override;
  void Execute() override;

  // The text this command draws now, from its expressions, array or fixed text.
  std::string ComposeText();

  char* Text = nullptr;
  TPelComponentList* NumberExpression = nullptr;
  TPelComponent* TextArray = nullptr;
  float X = 0;
  float Y = 0;
  float Scale;
  uint8_t Align = 0;
  TPelComponentList* PerGlyphCode = nullptr;
  float NumberScale;
  uint8_t InScene = 0;
  float VerticalStretch;
  TPelComponentList* TextExpression = nullptr;
  // Not stored: the glyph being drawn, for PerGlyphCode.
  float GlyphX = 0;
  float GlyphY = 0;
  int32_t GlyphIndex = 0;
  float GlyphAngle = 0;
  float GlyphScale = 0;

 private:
  void DrawGlyphs(TGLDriverBase* driver, TFont* font, const std::string& text, float advance, int pixelSize);
};

// The process-wide default font (the system typeface), made on first use; null after ReleaseDefaultFont.
TFont* DefaultFont();
void ReleaseDefaultFont();

}  // namespace pel
