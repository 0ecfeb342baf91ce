// Flat pictures cut out of one bitmap: TSpriteSheet (a bitmap and a table of sprite rectangles) drawn by
// TRenderSprite, and TTileSet (a bitmap divided into a regular grid of tiles) drawn by TRenderTile. One
// pixel of the bitmap is one unit of the current model-view space. Each sheet and tile set keeps a private
// material that binds its bitmap and takes blending, shader, lighting, shading and depth from the material
// in use. Main thread only.
#pragma once

#include <cstdint>

#include "framework/component.h"
#include "framework/types.h"
#include "render/commands/render_commands.h"

namespace pel {

class TGLDriverBase;
class TMaterial;
class TPelBitmap;

// One sprite rectangle, pixels; Y counts down from the top row of the picture, the origin is the pivot
// measured from the sprite's left and top edges.
struct TSpriteRecord {
  int16_t X, Y, Width, Height, OriginX, OriginY;
};

// The private material of a sprite sheet or tile set, made on first use and owned by it.
class TSheetMaterial {
 public:
  ~TSheetMaterial();
  TSheetMaterial() = default;
  TSheetMaterial(const TSheetMaterial&) = delete;
  TSheetMaterial& operator=(const TSheetMaterial&) = delete;

  // Points the material at `bitmap`, copies the inherited settings from the driver's current material
  // and applies it.
  void Apply(TGLDriverBase* driver, TPelBitmap* bitmap);
  TMaterial* Material() const { return material_; }

 private:
  TMaterial* material_ = nullptr;
};

class TSpriteSheet : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 123;
  static constexpr int32_t kRecordSize = 12;

  void DeclareProperties(TPelPropertyList* list) override;
  int32_t SpriteCount() const { return SpriteData.Size > 0 ? SpriteData.Size / kRecordSize : 0; }

  TPelComponent* Bitmap = nullptr;
  TPelBinary SpriteData{};

  TSheetMaterial SheetMaterial;
};

// The record at `index`; false (and `out` untouched) when the sheet has no bitmap or the index is outside
// its records.
bool GetSprite(const TSpriteSheet* sheet, int32_t index, TSpriteRecord& out);

class TRenderSprite : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 45;

  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* SpriteSheet = nullptr;
  int32_t SpriteIndex = 0;
  uint8_t MirrorHorizontal = 0;
  uint8_t MirrorVertical = 0;
};

class TTileSet : public TPelComponent {
 public:
  static constexpr uint8_t kClassId = 124;

  void DeclareProperties(TPelPropertyList* list) override;

  TPelComponent* Bitmap = nullptr;
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  int32_t TileSpacing = 0;

  TSheetMaterial SheetMaterial;
};

// Where tile `index` lies in a bitmap `bitmapWidth` pixels wide: its left and top edges in pixels; false
// when not even one tile fits across or the index is negative.
bool TileSource(int32_t bitmapWidth, int32_t tileWidth, int32_t tileHeight, int32_t spacing, int32_t index,
                int32_t& sourceX, int32_t& sourceY);

class TRenderTile : public TRenderCommand {
 public:
  static constexpr uint8_t kClassId = 125;

  void DeclareProperties(TPelPropertyList* list) override;
  void Execute() override;

  TPelComponent* TileSet = nullptr;
  int32_t TileIndex = 0;
  int32_t OriginX = 0;
  int32_t OriginY = 0;
  uint8_t MirrorHorizontal = 0;
  uint8_t MirrorVertical = 0;
};

// The quad of a sprite: four corners (x, y) in the order of a fan from the lower left, counter-clockwise,
// and their texture coordinates in bitmap pixels (y counting down from the top row).
struct TSpriteQuad {
  float Corners[8];
  float TexCoords[8];
};
TSpriteQuad SpriteQuad(int32_t originX, int32_t originY, int32_t width, int32_t height, int32_t sourceX,
                       int32_t sourceY, bool mirrorX, bool mirrorY);

// Draws the rectangle of `bitmap` at (sourceX, sourceY) of width x height pixels with its pivot at the
// origin, one pixel a unit. Leaves the texture matrix set for pixel coordinates. A bitmap of no size draws
// nothing.
void RenderSpriteQuad(TGLDriverBase* driver, const TPelBitmap* bitmap, int32_t originX, int32_t originY,
                      int32_t width, int32_t height, int32_t sourceX, int32_t sourceY, bool mirrorX,
                      bool mirrorY);

}  // namespace pel
