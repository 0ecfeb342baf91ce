#include "render/commands/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "application/application.h"
#include "content/bitmap.h"
#include "framework/property.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "platform/platform.h"
#include "render/commands/material.h"
#include "render/gl_driver.h"
#include "vm/exec_env.h"
#include "vm/variables.h"

namespace pel {

// Sections: TFont (bitmap fonts, the system typeface, drawing a glyph); the default font; TRenderText.

// ---- TFont ----

TFont::~TFont() {
  DeleteGlyphs();
}

void TFont::DeleteGlyphs() {
  for (TPelComponentList*& list : Glyphs) {
    delete list;
    list = nullptr;
  }
}

void TFont::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Bitmap, ptComponentRef);
  PEL_PROPERTY(list, FirstCode, ptInteger);
  PEL_PROPERTY(list, CellWidth, ptInteger);
  PEL_PROPERTY(list, CellHeight, ptInteger);
  PEL_PROPERTY(list, CellGap, ptInteger);
}

void TFont::ReleaseGraphics() {
  TPelComponent::ReleaseGraphics();
  if (!IsSystemFont()) return;
  DeleteGlyphs();
  Initialized = false;
}

void TFont::InitFont() {
  if (Initialized) return;
  Initialized = true;
  if (IsSystemFont()) {
    InitSystemFont();
  } else {
    InitBitmapFont();
  }
}

// The cell grid in texture space; the numbers stay even if the bitmap later changes size.
void TFont::InitBitmapFont() {
  auto* bitmap = dynamic_cast<TPelBitmap*>(Bitmap);
  if (!bitmap) return;
  bitmap->Update();
  const float w = static_cast<float>(bitmap->Width);
  const float h = static_cast<float>(bitmap->Height);
  const int32_t pitch = CellWidth + CellGap;
  if (w <= 0 || h <= 0 || pitch <= 0) return;
  PerRow = bitmap->Width / pitch;
  CellScaleX = static_cast<float>(CellWidth) / w;
  CellScaleY = static_cast<float>(CellHeight) / h;
  StepX = static_cast<float>(CellGap + CellWidth) / w;
  StepY = static_cast<float>(CellGap + CellHeight) / h;
  Top = static_cast<float>(CellGap) / h + 1.0f;
}

namespace {

// White, with the glyph's coverage as alpha, in an s x s image whose rows run bottom to top as the
// texture's do: the pen starts half the advance left of the middle, so the glyph is centred on its
// advance, and the baseline lies 15 % of the height above the bottom.
std::vector<uint8_t> GlyphPixels(const GlyphBitmap& glyph, int s) {
  std::vector<uint8_t> rgba(static_cast<size_t>(s) * static_cast<size_t>(s) * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
  const float penX = static_cast<float>(s) / 2.0f - static_cast<float>(std::min(glyph.advance, 2 * s)) / 2.0f;
  const int left = static_cast<int>(std::floor(penX)) + glyph.left;
  const int baseline = static_cast<int>(std::lround(0.15 * s));
  for (int gy = 0; gy < glyph.height; ++gy) {
    const int row = baseline + glyph.top - 1 - gy;
    if (row < 0 || row >= s) continue;
    for (int gx = 0; gx < glyph.width; ++gx) {
      const int column = left + gx;
      if (column < 0 || column >= s) continue;
      rgba[(static_cast<size_t>(row) * s + column) * 4 + 3] =
          glyph.coverage[static_cast<size_t>(gy * glyph.width + gx)];
    }
  }
  return rgba;
}

}  // namespace

void TFont::InitSystemFont() {
  for (int i = 0; i < 3; ++i) {
    const int s = kSystemSizes[i];
    delete Glyphs[i];
    Glyphs[i] = new TPelComponentList(this);
    GlyphSet set;
    // Without a face every glyph stays blank: text then draws empty squares, never garbage.
    const bool rendered =
        CreateGlyphBitmaps(s, kFirstSystemCode, kFirstSystemCode + kSystemGlyphCount, set, GlyphShape::kCell);
    for (int k = 0; k < kSystemGlyphCount; ++k) {
      TPelBitmap* bitmap = CreateComponent<TPelBitmap>(Glyphs[i]);
      bitmap->Width = s;
      bitmap->Height = s;
      const int code = kFirstSystemCode + k;
      GlyphBitmap blank;
      const GlyphBitmap& glyph = rendered && code != 127 ? set.glyphs[static_cast<size_t>(k)] : blank;
      const std::vector<uint8_t> pixels = GlyphPixels(glyph, s);
      bitmap->SetPixels(pixels.data(), GL_RGBA, GL_UNSIGNED_BYTE);
      bitmap->Update();  // uploads now, while the pixels are alive
    }
  }
}

void TFont::RenderGlyph(TGLDriverBase* driver, int code, int pixelSize, bool first) {
  if (!IsSystemFont()) {
    auto* bitmap = dynamic_cast<TPelBitmap*>(Bitmap);
    if (!bitmap) return;
    if (first) bitmap->Use();
    const int k = code - FirstCode;
    if (k < 0 || PerRow <= 0) return;
    // Cells count row by row from the top-left of the picture as shown (the texture's t = 1 is the top).
    driver->MatrixMode(GL_TEXTURE);
    driver->PushMatrix();
    driver->LoadIdentity();
    driver->Translate(static_cast<float>(k % PerRow) * StepX,
                      Top - static_cast<float>(k / PerRow + 1) * StepY, 0);
    driver->Scale(CellScaleX, CellScaleY, 1);
    driver->MatrixMode(GL_MODELVIEW);
    RenderUnitQuad(driver);
    driver->MatrixMode(GL_TEXTURE);
    driver->PopMatrix();
    driver->MatrixMode(GL_MODELVIEW);
    return;
  }
  const int list = pixelSize <= 16 ? 0 : pixelSize <= 32 ? 1 : 2;
  TPelComponentList* glyphs = Glyphs[list];
  if (!glyphs || code < kFirstSystemCode || code - kFirstSystemCode >= glyphs->Count) return;
  static_cast<TPelBitmap*>(glyphs->GetComponent(code - kFirstSystemCode))->Use();
  RenderUnitQuad(driver);
}

// ---- The default font ----

namespace {
TFont* gDefaultFont = nullptr;
}  // namespace

TFont* DefaultFont() {
  if (!gDefaultFont) gDefaultFont = CreateComponent<TFont>(nullptr);
  return gDefaultFont;
}

void ReleaseDefaultFont() {
  delete gDefaultFont;
  gDefaultFont = nullptr;
}

// ---- TRenderText ----

void TRenderText::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, Text, ptString)->MakeHeapRoot();
  PEL_PROPERTY(list, NumberExpression, ptExpression);
  PEL_PROPERTY(list, TextArray, ptComponentRef);
  PEL_PROPERTY(list, X, ptFloat);
  PEL_PROPERTY(list, Y, ptFloat);
  PEL_PROPERTY(list, Scale, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, Align, ptByte);
  PEL_PROPERTY(list, PerGlyphCode, ptExpression);
  PEL_PROPERTY(list, NumberScale, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, InScene, ptBoolean);
  PEL_PROPERTY(list, VerticalStretch, ptFloat)->SetDefault(1.0f);
  PEL_PROPERTY(list, TextExpression, ptExpression);
  PEL_PROPERTY(list, GlyphX, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, GlyphY, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, GlyphIndex, ptInteger)->MakeTransient();
  PEL_PROPERTY(list, GlyphAngle, ptFloat)->MakeTransient();
  PEL_PROPERTY(list, GlyphScale, ptFloat)->MakeTransient();
}

void TRenderText::ReleaseGraphics() {
  TRenderCommand::ReleaseGraphics();
  ReleaseDefaultFont();
}

namespace {

// The characters of a script array: the low bytes of its integer elements up to the first 0.
std::string ArrayText(TPelComponent* component) {
  std::string text;
  auto* array = dynamic_cast<TDefineArray*>(component);
  if (!array) return text;
  const int32_t count = std::min(array->ElementCount(), TRenderText::kMaxComposedLength);
  if (count <= 0) return text;
  const uint8_t* storage = array->ReadyStorage();
  if (!storage) return text;
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    switch (array->DataType) {
      case dtByte:
        value = storage[i];
        break;
      case dtFloat: {
        float f;
        std::memcpy(&f, storage + 4 * static_cast<size_t>(i), 4);
        value = static_cast<int32_t>(f);
        break;
      }
      default:
        if (array->ElementWidth() != 4) return text;
        std::memcpy(&value, storage + 4 * static_cast<size_t>(i), 4);
        break;
    }
    if (value == 0) break;
    text.push_back(static_cast<char>(value & 0xFF));
  }
  return text;
}

}  // namespace

std::string TRenderText::ComposeText() {
  if (TextExpression->Count > 0) {
    const char* result = static_cast<const char*>(RunCodePointer(TextExpression));
    return result ? result : "";
  }
  if (NumberExpression->Count > 0) {
    const float value = RunCodeFloat(NumberExpression) * NumberScale;
    // Truncated towards zero; a value no integer holds reads as the integer the conversion gives.
    const double truncated = std::trunc(static_cast<double>(value));
    const long long number =
        std::isfinite(truncated) && std::fabs(truncated) < 9.2e18 ? static_cast<long long>(truncated) : 0;
    const std::string digits = std::to_string(number);
    std::string prefix = Text ? Text : "";
    const size_t room =
        static_cast<size_t>(kMaxComposedLength) - std::min(digits.size(), size_t{kMaxComposedLength});
    if (prefix.size() > room) prefix.resize(room);
    return prefix + digits;
  }
  if (TextArray) return ArrayText(TextArray);
  return Text ? Text : "";
}

void TRenderText::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  if (!driver) return;
  TPelApplication* app = ApplicationOf(this);

  // 1. The material's font, else the built-in one, which sits a little lower and narrower in its cell.
  TMaterial* material = driver->CurrentMaterial();
  TFont* font = material ? dynamic_cast<TFont*>(material->Font) : nullptr;
  const float d = font ? 0.0f : -0.18f;
  if (!font) font = DefaultFont();
  font->InitFont();

  // 2. The text.
  const std::string text = ComposeText();
  if (text.empty()) return;

  // 3. The space: the current model-view space, or normalised screen coordinates.
  float aspect = 1.0f;
  if (InScene) {
    driver->PushMatrix();
  } else {
    driver->MatrixMode(GL_PROJECTION);
    driver->PushMatrix();
    driver->LoadIdentity();
    driver->MatrixMode(GL_MODELVIEW);
    driver->PushMatrix();
    driver->LoadIdentity();
    aspect = app ? app->ActualAspect : 1.0f;
  }

  // 4. Texturing on, generated coordinates off, restored afterwards.
  gl.PushAttrib(GL_TEXTURE_BIT);
  gl.Enable(GL_TEXTURE_2D);
  gl.Disable(GL_TEXTURE_GEN_S);
  gl.Disable(GL_TEXTURE_GEN_T);

  // 5. One text unit is one glyph.
  driver->Translate(X, Y, 0);
  const float h = 20.0f * d + 20.0f;
  driver->Scale(Scale * 2.0f / h, Scale * 2.0f / h * aspect * VerticalStretch, 1);

  // 6. The glyph's height in pixels picks the built-in font's size.
  const int clientWidth = app ? app->ClientWidth : 0;
  const int pixelSize =
      InScene ? 16 : static_cast<int>(std::nearbyint(Scale * static_cast<float>(clientWidth) / 20.0f));

  // The built-in font's glyphs fill their textures: a texture matrix left by earlier drawing (a sprite's
  // pixel rectangle, a material's coordinate transform) must not cut them, so it is set aside meanwhile.
  const bool resetTextureMatrix = font->IsSystemFont();
  if (resetTextureMatrix) {
    driver->MatrixMode(GL_TEXTURE);
    driver->PushMatrix();
    driver->LoadIdentity();
    driver->MatrixMode(GL_MODELVIEW);
  }
  DrawGlyphs(driver, font, text, 1.0f + d, pixelSize);
  if (resetTextureMatrix) {
    driver->MatrixMode(GL_TEXTURE);
    driver->PopMatrix();
    driver->MatrixMode(GL_MODELVIEW);
  }

  // 10. Everything back as it was, the model-view stack selected.
  gl.Disable(GL_TEXTURE_2D);
  gl.PopAttrib();
  driver->PopMatrix();
  if (!InScene) {
    driver->MatrixMode(GL_PROJECTION);
    driver->PopMatrix();
    driver->MatrixMode(GL_MODELVIEW);
  }
}

// Steps 7 to 9: the first line is centred on X (or starts there); every later line starts where the first
// did. What PerGlyphCode gives GlyphY, GlyphAngle and GlyphScale stays for the glyphs after it.
void TRenderText::DrawGlyphs(TGLDriverBase* driver, TFont* font, const std::string& text, float advance,
                             int pixelSize) {
  const size_t firstLine = std::min(text.find('\r'), text.size());
  const float start =
      Align != 0 ? advance / 2.0f : advance / 2.0f - advance * static_cast<float>(firstLine) / 2.0f;
  GlyphX = start;
  GlyphY = 0;
  GlyphIndex = 0;
  GlyphAngle = 0;
  GlyphScale = 1;
  constexpr float kDegreesPerRadian = 180.0f / 3.14159265358979f;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\r') {
      GlyphX = start;
      GlyphY -= 1.0f;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    if (PerGlyphCode->Count > 0) RunCode(PerGlyphCode);
    driver->PushMatrix();
    driver->Translate(GlyphX, GlyphY, 0);
    driver->Scale(GlyphScale, GlyphScale, 1);
    driver->Rotate(GlyphAngle * kDegreesPerRadian, 0, 0, 1);
    font->RenderGlyph(driver, c, pixelSize, GlyphIndex == 0);
    driver->PopMatrix();
    GlyphX += advance;
    ++GlyphIndex;
  }
}

}  // namespace pel
