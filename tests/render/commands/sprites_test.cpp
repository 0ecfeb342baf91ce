// Sprite and tile geometry without a window: the quad of a sprite plain and mirrored about its pivot, the
// records a sheet gives, and where a tile lies in its tile set's bitmap.
#include "render/commands/sprites.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "content/bitmap.h"
#include "framework/registry.h"

namespace pel {
namespace {

std::vector<float> Corners(const TSpriteQuad& q) {
  return {q.Corners, q.Corners + 8};
}
std::vector<float> TexCoords(const TSpriteQuad& q) {
  return {q.TexCoords, q.TexCoords + 8};
}

TEST(SpriteTest, QuadSpansThePivotAndMirrorsAboutIt) {
  // Sprite at (10, 20), 16 x 8, pivot (8, 8): y counts down from the top row, so the bottom edge samples
  // row 28 and the top edge row 20.
  struct Case {
    bool mirrorX, mirrorY;
    std::vector<float> corners, texCoords;
  } cases[] = {
      {false, false, {-8, 0, 8, 0, 8, 8, -8, 8}, {10, 28, 26, 28, 26, 20, 10, 20}},
      {true, false, {-8, 0, 8, 0, 8, 8, -8, 8}, {26, 28, 10, 28, 10, 20, 26, 20}},
      {false, true, {-8, -8, 8, -8, 8, 0, -8, 0}, {10, 20, 26, 20, 26, 28, 10, 28}},
  };
  for (const Case& c : cases) {
    const TSpriteQuad q = SpriteQuad(8, 8, 16, 8, 10, 20, c.mirrorX, c.mirrorY);
    EXPECT_EQ(Corners(q), c.corners) << c.mirrorX << c.mirrorY;
    EXPECT_EQ(TexCoords(q), c.texCoords) << c.mirrorX << c.mirrorY;
  }
  // A pivot at the left edge: mirrored, the sprite lies left of it.
  EXPECT_EQ(Corners(SpriteQuad(0, 16, 16, 16, 0, 0, true, false)),
            (std::vector<float>{-16, 0, 0, 0, 0, 16, -16, 16}));
}

TEST(SpriteTest, SheetGivesItsRecordsOnlyWithABitmapAndInRange) {
  std::unique_ptr<TSpriteSheet> sheet(CreateComponent<TSpriteSheet>());
  std::unique_ptr<TPelBitmap> bitmap(CreateComponent<TPelBitmap>());
  // Two records and 5 stray bytes: the count rounds down. Fields are little-endian and signed.
  uint8_t data[29] = {10, 0, 20, 0, 16, 0, 8, 0, 8, 0, 8, 0, 0xFE, 0xFF, 0x34, 0x12, 1, 0, 2, 0, 3, 0, 4, 0};
  sheet->SpriteData = {sizeof data, data};
  TSpriteRecord r{};
  EXPECT_FALSE(GetSprite(sheet.get(), 0, r)) << "no bitmap";
  sheet->Bitmap = bitmap.get();
  EXPECT_EQ(sheet->SpriteCount(), 2);
  ASSERT_TRUE(GetSprite(sheet.get(), 0, r));
  EXPECT_EQ(r.X, 10);
  EXPECT_EQ(r.Y, 20);
  EXPECT_EQ(r.Width, 16);
  EXPECT_EQ(r.Height, 8);
  EXPECT_EQ(r.OriginX, 8);
  EXPECT_EQ(r.OriginY, 8);
  ASSERT_TRUE(GetSprite(sheet.get(), 1, r));
  EXPECT_EQ(r.X, -2);
  EXPECT_EQ(r.Y, 0x1234);
  EXPECT_EQ(r.OriginY, 4);
  EXPECT_FALSE(GetSprite(sheet.get(), 2, r)) << "index equal to the count";
  EXPECT_FALSE(GetSprite(sheet.get(), -1, r));
  sheet->SpriteData = {0, nullptr};
  sheet->Bitmap = nullptr;
}

TEST(SpriteTest, TilesAreNumberedRowByRowFromTheTopLeft) {
  struct Case {
    int32_t bitmapWidth, tileWidth, spacing, index;
    bool drawn;
    int32_t x, y;
  } cases[] = {
      {100, 32, 2, 4, true, 34, 34},  // three a row: tile 4 is column 1 of row 1
      {100, 32, 2, 2, true, 68, 0},  {100, 32, 2, 3, true, 0, 34},
      {64, 32, 0, 5, true, 32, 64},  {31, 32, 0, 0, false, 0, 0},  // not one tile across
      {100, 0, 0, 0, false, 0, 0},   {100, 32, 2, -1, false, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t x = 0, y = 0;
    EXPECT_EQ(TileSource(c.bitmapWidth, c.tileWidth, 32, c.spacing, c.index, x, y), c.drawn) << c.index;
    if (!c.drawn) continue;
    EXPECT_EQ(x, c.x) << c.bitmapWidth << " " << c.index;
    EXPECT_EQ(y, c.y) << c.bitmapWidth << " " << c.index;
  }
}

}  // namespace
}  // namespace pel
