/*
 * Draws rectangles cut from a bitmap as flat quads, either from a table of packed records or from
 * a regular grid. Both commands follow one path: find the source rectangle, let the sheet's or
 * tile set's own material take on the current settings and bind the bitmap, then draw a
 * four-corner fan. The material must be applied before the quad is drawn, since the quad code sets
 * only the texture matrix and the normal. Bad references or indexes end a command before any
 * driver state changes.
 */
#include "render/commands/sprites.h"

#include "content/bitmap.h"
#include "framework/property.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "render/commands/material.h"
#include "render/gl_driver.h"

namespace pel {

// Sections: the sheet material; the sprite quad; TSpriteSheet and TRenderSprite; TTileSet and TRenderTile.

// ---- The sheet material ----

TSheetMaterial::~TSheetMaterial() {
  delete material_;
}

void TSheetMaterial::Apply(TGLDriverBase* driver, TPelBitmap* bitmap) {
  if (!material_) {
    // Created under no parent list, so the destructor has to delete it; the texture unit goes into
    // the material's own list instead.
    material_ = CreateComponent<TMaterial>(nullptr);
    // The colour set before (by TRenderSetColor or an earlier material) stays in effect.
    material_->KeepColor = 1;
    TMaterialTexture* unit = CreateComponent<TMaterialTexture>(material_->TextureUnits);
    unit->WrapMode = TMaterialTexture::kWrapClamp;
    unit->TexCoords = TMaterialTexture::kCoordsFromGeometry;
  }
  TMaterial* current = driver->CurrentMaterial();
  // When this material is already current, as with two sprites in a row from one sheet, there is
  // nothing to inherit from but itself, so the settings copied earlier stay.
  if (current && current != material_) {
    material_->BlendMode = current->BlendMode;
    material_->Shader = current->Shader;
    material_->Lighting = current->Lighting;
    material_->Shading = current->Shading;
    material_->DepthBuffer = current->DepthBuffer;
  }
  // Entry 0 is the unit added when the material was created, which is why the cast is unchecked.
  auto* unit = static_cast<TMaterialTexture*>(material_->TextureUnits->GetComponent(0));
  // Applying the material already current changes nothing, so a new bitmap would not be bound: forget
  // the current material and the whole material is applied again.
  if (current == material_ && unit->Texture != bitmap) driver->SetCurrentMaterial(nullptr, 0);
  unit->Texture = bitmap;
  ApplyMaterial(driver, material_);
}

// ---- The sprite quad ----

TSpriteQuad SpriteQuad(int32_t originX, int32_t originY, int32_t width, int32_t height, int32_t sourceX,
                       int32_t sourceY, bool mirrorX, bool mirrorY) {
  // Values become floats before any negation or sum, so extreme property values cannot overflow
  // integer arithmetic.
  const auto f = [](int32_t v) { return static_cast<float>(v); };
  float left, textureLeft, textureRight;
  if (!mirrorX) {
    // The pivot lands on x = 0: with originX 4 and width 16 the quad spans -4 to 12.
    left = -f(originX);
    textureLeft = f(sourceX);
    textureRight = f(sourceX) + f(width);
  } else {
    // Mirroring turns the quad about its pivot: the same sprite now spans -12 to 4, and the
    // texture edges swap so the picture flips with it.
    left = f(originX) - f(width);
    textureLeft = f(sourceX) + f(width);
    textureRight = f(sourceX);
  }
  float bottom, textureBottom, textureTop;
  if (!mirrorY) {
    // Y points up here while originY is measured down from the top edge: originY 4 and height 16
    // give -12 to 4, or -4 to 12 when mirrored.
    bottom = f(originY) - f(height);
    textureBottom = f(sourceY) + f(height);
    textureTop = f(sourceY);
  } else {
    bottom = -f(originY);
    textureBottom = f(sourceY);
    textureTop = f(sourceY) + f(height);
  }
  const float right = left + f(width);
  const float top = bottom + f(height);
  return {{left, bottom, right, bottom, right, top, left, top},
          {textureLeft, textureBottom, textureRight, textureBottom, textureRight, textureTop, textureLeft,
           textureTop}};
}

void RenderSpriteQuad(TGLDriverBase* driver, const TPelBitmap* bitmap, int32_t originX, int32_t originY,
                      int32_t width, int32_t height, int32_t sourceX, int32_t sourceY, bool mirrorX,
                      bool mirrorY) {
  // The reciprocals below need a nonzero size; returning here also leaves the texture matrix as it
  // was.
  if (bitmap->Width <= 0 || bitmap->Height <= 0) return;
  const TSpriteQuad quad = SpriteQuad(originX, originY, width, height, sourceX, sourceY, mirrorX, mirrorY);
  // Texture coordinates in pixels: s = x / width, t = 1 - y / height, so that y counts down from the
  // texture's last row, the top of the picture as shown.
  TMatrix4 pixels = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  // Elements 0 and 5 scale s and t, and element 13 shifts t by 1. In a bitmap 64 pixels high, y =
  // 48 becomes 1 - 48/64 = 0.25.
  pixels.m[0] = static_cast<float>(1.0 / bitmap->Width);
  pixels.m[5] = static_cast<float>(-1.0 / bitmap->Height);
  pixels.m[13] = 1;
  // Nothing restores this matrix afterwards; TRenderText, for one, sets it aside before drawing
  // the built-in font.
  driver->SetMatrix(2, pixels);
  // One normal serves all four corners, facing the side from which they run counter-clockwise.
  gl.Normal3f(0, 0, 1);
  driver->DrawVertexArrays(GL_TRIANGLE_FAN, 4, 2, quad.Corners, quad.TexCoords, nullptr);
}

// ---- TSpriteSheet and TRenderSprite ----

void TSpriteSheet::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Bitmap, ptComponentRef);
  PEL_PROPERTY(list, SpriteData, ptBinary);
}

bool GetSprite(const TSpriteSheet* sheet, int32_t index, TSpriteRecord& out) {
  // The cast yields null for an unset reference as well as for a component of another type, so
  // callers may cast Bitmap statically after a true result.
  if (!sheet || !dynamic_cast<TPelBitmap*>(sheet->Bitmap)) return false;
  // SpriteCount rounds down, so a partial record at the end is out of reach: 30 bytes hold records
  // 0 and 1 only.
  if (index < 0 || index >= sheet->SpriteCount()) return false;
  // Little-endian 16-bit fields, whatever the host's byte order.
  const uint8_t* record = sheet->SpriteData.Data + static_cast<size_t>(index) * TSpriteSheet::kRecordSize;
  int16_t fields[6];
  for (int i = 0; i < 6; ++i) {
    // Going through uint16_t and then int16_t restores the sign: bytes FE FF give 0xFFFE, which is
    // -2.
    fields[i] = static_cast<int16_t>(static_cast<uint16_t>(record[2 * i] | (record[2 * i + 1] << 8)));
  }
  out = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  return true;
}

void TRenderSprite::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, SpriteSheet, ptComponentRef);
  PEL_PROPERTY(list, SpriteIndex, ptInteger);
  PEL_PROPERTY(list, MirrorHorizontal, ptBoolean);
  PEL_PROPERTY(list, MirrorVertical, ptBoolean);
}

void TRenderSprite::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  if (!driver) return;
  // With no sheet set, a unit quad is drawn with whatever material is in use. A reference to
  // something other than a sprite sheet draws nothing, because the cast below gives null and
  // GetSprite refuses it.
  if (!SpriteSheet) {
    RenderUnitQuad(driver);
    return;
  }
  auto* sheet = dynamic_cast<TSpriteSheet*>(SpriteSheet);
  TSpriteRecord r;
  if (!GetSprite(sheet, SpriteIndex, r)) return;
  auto* bitmap = static_cast<TPelBitmap*>(sheet->Bitmap);
  sheet->SheetMaterial.Apply(driver, bitmap);
  RenderSpriteQuad(driver, bitmap, r.OriginX, r.OriginY, r.Width, r.Height, r.X, r.Y, MirrorHorizontal != 0,
                   MirrorVertical != 0);
}

// ---- TTileSet and TRenderTile ----

void TTileSet::DeclareProperties(TPelPropertyList* list) {
  TPelComponent::DeclareProperties(list);
  PEL_PROPERTY(list, Bitmap, ptComponentRef);
  PEL_PROPERTY(list, TileWidth, ptInteger);
  PEL_PROPERTY(list, TileHeight, ptInteger);
  PEL_PROPERTY(list, TileSpacing, ptInteger);
}

bool TileSource(int32_t bitmapWidth, int32_t tileWidth, int32_t tileHeight, int32_t spacing, int32_t index,
                int32_t& sourceX, int32_t& sourceY) {
  // Summed in 64 bits, so large sizes cannot wrap. The pitch must be positive because it is a
  // divisor, and a negative spacing can cancel the tile width.
  const int64_t pitchX = int64_t{tileWidth} + spacing;
  if (pitchX <= 0 || index < 0) return false;
  // The last tile in a row needs no gap after it, hence the added spacing: 70 pixels with tiles of
  // 16 and spacing 2 give 72 / 18 = 4 tiles, where 70 / 18 would give 3.
  const int64_t perRow = (int64_t{bitmapWidth} + spacing) / pitchX;
  if (perRow <= 0) return false;
  // With 4 tiles a row and a pitch of 18, index 5 is column 1 of row 1, so x = 18.
  const int64_t x = (index % perRow) * pitchX;
  const int64_t y = (index / perRow) * (int64_t{tileHeight} + spacing);
  // Beyond what 32 bits hold the tile lies far outside any bitmap; clamped, it samples the edge as any
  // tile past the last row does.
  sourceX = static_cast<int32_t>(x > INT32_MAX ? INT32_MAX : x);
  // Unlike x, y can be negative, since tile height plus spacing is not checked, so it is clamped
  // at both ends.
  sourceY = static_cast<int32_t>(y > INT32_MAX ? INT32_MAX : y < INT32_MIN ? INT32_MIN : y);
  return true;
}

void TRenderTile::DeclareProperties(TPelPropertyList* list) {
  TRenderCommand::DeclareProperties(list);
  PEL_PROPERTY(list, TileSet, ptComponentRef);
  PEL_PROPERTY(list, TileIndex, ptInteger);
  PEL_PROPERTY(list, OriginX, ptInteger);
  PEL_PROPERTY(list, OriginY, ptInteger);
  PEL_PROPERTY(list, MirrorHorizontal, ptBoolean);
  PEL_PROPERTY(list, MirrorVertical, ptBoolean);
}

void TRenderTile::Execute() {
  TGLDriverBase* driver = DriverOf(this);
  auto* set = dynamic_cast<TTileSet*>(TileSet);
  auto* bitmap = set ? dynamic_cast<TPelBitmap*>(set->Bitmap) : nullptr;
  if (!driver || !bitmap) return;
  // The bitmap's size is known once it is built.
  bitmap->Update();
  int32_t sourceX = 0, sourceY = 0;
  // This comes before the material is applied, so an index with no tile leaves the current
  // material alone.
  if (!TileSource(bitmap->Width, set->TileWidth, set->TileHeight, set->TileSpacing, TileIndex, sourceX,
                  sourceY))
    return;
  set->SheetMaterial.Apply(driver, bitmap);
  RenderSpriteQuad(driver, bitmap, OriginX, OriginY, set->TileWidth, set->TileHeight, sourceX, sourceY,
                   MirrorHorizontal != 0, MirrorVertical != 0);
}

}  // namespace pel
