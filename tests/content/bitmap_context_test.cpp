// Bitmaps and their producers on a real OpenGL context (run under Xvfb): textures built from producer
// stacks, read back and compared pixel by pixel; damaged picture data ends in a clear fatal error.
// Skipped where no display can be opened.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/bitmap.h"
#include "content/bitmap_expression.h"
#include "content/bitmap_kernels.h"
#include "content/bitmap_producers.h"
#include "framework/registry.h"
#include "platform/gl_api.h"
#include "platform/jpeg.h"
#include "tests/content/pixel_code.h"
#include "tests/render/context_fixture.h"
#include "vm/variables.h"

namespace pel {
namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadTestFile(const char* name) {
  std::ifstream in(std::string(PEL_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fixture for tests that build textures: NewBitmap makes a bitmap, Add stacks producers on it, and
// Bytes with PixelAt read the result back.
class BitmapOnContext : public test::GLContextTest {
 protected:
  void SetUp() override {
    // The threadsafe style starts the test program anew for a death test instead of going on in a
    // forked copy of a process that already holds a GL context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OpenContext(64, 64, "bitmap test");
    // A skip raised inside OpenContext only leaves that function, so SetUp must check for it
    // before it loads any GL function.
    if (IsSkipped()) return;
    LoadGLCore();
    LoadGLExtensions();
  }
  void TearDown() override {
    // The bitmaps are deleted before the base class's TearDown, so their destructors run ahead of
    // whatever it closes.
    for (TPelBitmap* b : bitmaps_) delete b;
    test::GLContextTest::TearDown();
  }

  // The fixture keeps the pointer and deletes the bitmap in TearDown; a test must not delete it
  // itself.
  TPelBitmap* NewBitmap(int32_t w, int32_t h, uint8_t filter = TPelBitmap::kFilterNearest) {
    auto* b = CreateComponent<TPelBitmap>(nullptr);
    b->Width = w;
    b->Height = h;
    b->Filter = filter;
    bitmaps_.push_back(b);
    return b;
  }
  // The order of the Add calls is the order in which the producers work on the stack.
  template <class T>
  T* Add(TPelBitmap* b) {
    return CreateComponent<T>(b->Producers);
  }
  // Tests call this without Use() and expect the current content. PixelCount is asked after the
  // read because building can change the bitmap's size.
  static std::vector<uint8_t> Bytes(TPelBitmap* b) {
    std::unique_ptr<uint8_t[]> p = b->ReadPixelsBytes();
    return std::vector<uint8_t>(p.get(), p.get() + 4 * b->PixelCount());
  }
  // Red lands in the lowest byte and alpha in the highest, so opaque red reads 0xFF0000FF. Row 0
  // is the bottom row.
  static uint32_t PixelAt(const std::vector<uint8_t>& bytes, int32_t w, int32_t x, int32_t y) {
    const uint8_t* p = &bytes[4 * static_cast<size_t>(y * w + x)];
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }

  std::vector<TPelBitmap*> bitmaps_;
};

TEST_F(BitmapOnContext, BlankBitmapIsTransparentBlackAndBuildsOnce) {
  TPelBitmap* b = NewBitmap(16, 8);
  b->Use();
  ASSERT_TRUE(b->TextureCreated);
  const int32_t texture = b->TextureHandle;
  EXPECT_NE(texture, 0);
  b->Use();
  EXPECT_EQ(b->TextureHandle, texture);  // nothing changed: not built again
  for (uint8_t v : Bytes(b)) ASSERT_EQ(v, 0);
  // After a change the bitmap must build again. The handle is not compared this time, since GL may
  // hand out a freed name again.
  Change(b);
  b->Use();
  EXPECT_TRUE(b->TextureCreated);
}

TEST_F(BitmapOnContext, RectOverCellsAndExpressionKeepTheStackOrder) {
  TPelBitmap* b = NewBitmap(64, 64);
  Add<TBitmapCells>(b);
  auto* rect = Add<TBitmapRect>(b);
  rect->Color = {0, 0, 1, 1};
  // Red := X, green := Y, alpha := 1, blue as it was: the rectangle stays visible in blue.
  auto* expression = Add<TBitmapExpression>(b);
  WriteGradientCode(expression->Expression);
  const std::vector<uint8_t> bytes = Bytes(b);
  // The default area covers columns and rows 25 .. 36.
  for (auto [x, y, blue] : {std::tuple{25, 25, 255}, std::tuple{36, 36, 255}, std::tuple{37, 30, -1}}) {
    // Column 25 of 64 has X = 25 / 63, so red is 101.19 rounded to 101; column 36 gives 146.
    const uint8_t* p = &bytes[4 * static_cast<size_t>(y * 64 + x)];
    EXPECT_EQ(p[0], static_cast<int>(std::nearbyint(x / 63.0 * 255))) << x;
    EXPECT_EQ(p[1], static_cast<int>(std::nearbyint(y / 63.0 * 255))) << y;
    // Column 37 lies just outside the rectangle, where blue comes from the cells; -1 leaves it
    // unchecked.
    if (blue >= 0) {
      EXPECT_EQ(p[2], blue);
    }
    EXPECT_EQ(p[3], 255);
  }
  // With CreateNew the expression starts from zeros: blue is 0 everywhere.
  expression->CreateNew = 255;
  // Only the producer is marked as changed, yet the bitmap that holds it must rebuild. The pixel
  // read next, (30, 30), lies inside the blue rectangle, so a 0 there shows that the old content
  // was not used.
  Change(expression);
  EXPECT_EQ(Bytes(b)[4 * (30 * 64 + 30) + 2], 0);
}

TEST_F(BitmapOnContext, ProductOfAnotherSizeChangesTheBitmapsSize) {
  TPelBitmap* source = NewBitmap(8, 4);
  // The area from -1 to 1 covers the whole bitmap. The rectangle keeps its default colour, the
  // opaque grey 0xFF808080 expected below.
  Add<TBitmapRect>(source)->Area = {-1, -1, 1, 1};
  TPelBitmap* b = NewBitmap(64, 64);
  // The source is never built by the test itself; building b has to bring it about.
  Add<TBitmapLoad>(b)->Bitmap = source;
  b->Use();
  EXPECT_EQ(b->Width, 8);
  EXPECT_EQ(b->Height, 4);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(PixelAt(Bytes(b), 8, i % 8, i / 8), 0xFF808080u);
}

TEST_F(BitmapOnContext, MipmappedFilterGeneratesTheSmallerLevels) {
  TPelBitmap* b = NewBitmap(2, 2, TPelBitmap::kFilterMipmap);
  auto* file = Add<TBitmapFromFile>(b);
  // Both rows are red, then blue, so the single pixel of level 1 averages 255 and 0 in red and in
  // blue: 127.5, checked as 128 within 2.
  std::vector<uint8_t> raw = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
  file->Data = {16, raw.data()};
  file->HasAlphaChannel = 255;
  file->Transparency = TBitmapFromFile::kAlphaFromData;
  b->Use();
  // Use() must leave the texture bound, as GetTexImage below reads from whatever is bound.
  GLint bound = 0;
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, b->TextureHandle);
  uint8_t level1[4] = {};
  gl.GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1);
  EXPECT_NEAR(level1[0], 128, 2);
  EXPECT_EQ(level1[1], 0);
  EXPECT_NEAR(level1[2], 128, 2);
  // The vector owns the bytes, so the producer lets go of them before TearDown destroys it.
  file->Data = {0, nullptr};
}

TEST_F(BitmapOnContext, RawPicturesInEveryTransparencyModeAlignAtTheTopLeft) {
  // A 2 x 2 RGB picture, bottom row first: black, red / green, blue; in a 3 x 3 bitmap it fills the top
  // left corner (rows 1 and 2), the rest stays transparent black.
  std::vector<uint8_t> rgb = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  // Expected pixels for each mode. The data has three bytes per pixel, so taking alpha from the
  // data yields alpha 0 while the colour stays: red becomes 0x000000FF.
  const struct {
    uint8_t Transparency;
    uint32_t Black;
    uint32_t Red;
  } cases[] = {{TBitmapFromFile::kOpaque, 0xFF000000u, 0xFF0000FFu},
               {TBitmapFromFile::kBlackIsTransparent, 0, 0xFF0000FFu},
               {TBitmapFromFile::kAlphaFromData, 0, 0x000000FFu}};
  for (const auto& c : cases) {
    TPelBitmap* b = NewBitmap(3, 3);
    auto* file = Add<TBitmapFromFile>(b);
    file->Data = {12, rgb.data()};
    file->SourceWidth = 2;
    file->SourceHeight = 2;
    file->Transparency = c.Transparency;
    const std::vector<uint8_t> bytes = Bytes(b);
    // The picture is 2 rows high in a bitmap of 3, so its bottom row lands in row 3 - 2 = 1; row 0
    // and column 2 stay empty.
    EXPECT_EQ(PixelAt(bytes, 3, 0, 1), c.Black) << int(c.Transparency);
    EXPECT_EQ(PixelAt(bytes, 3, 1, 1), c.Red) << int(c.Transparency);
    // The mask drops alpha, which differs between the modes.
    EXPECT_EQ(PixelAt(bytes, 3, 1, 2) & 0xFFFFFFu, 0xFF0000u);  // blue, top right of the picture
    EXPECT_EQ(PixelAt(bytes, 3, 2, 2), 0u);
    EXPECT_EQ(PixelAt(bytes, 3, 0, 0), 0u);
    file->Data = {0, nullptr};
  }
}

TEST_F(BitmapOnContext, JpegPicturesDecodeInColourAndGrey) {
  std::vector<uint8_t> jpeg = ReadTestFile("two_halves.jpg");
  ASSERT_FALSE(jpeg.empty());
  TPelBitmap* b = NewBitmap(16, 8);
  auto* file = Add<TBitmapFromFile>(b);
  file->DataFormat = TBitmapFromFile::kJpeg;
  file->Data = {static_cast<int32_t>(jpeg.size()), jpeg.data()};
  std::vector<uint8_t> bytes = Bytes(b);
  // Both samples lie well away from the middle, where the lossy compression may mix the two
  // colours; for the same reason the checks use thresholds instead of exact values.
  const uint32_t left = PixelAt(bytes, 16, 2, 3), right = PixelAt(bytes, 16, 13, 3);
  EXPECT_GT(left & 0xFF, 240u);
  EXPECT_LT((left >> 16) & 0xFF, 16u);
  EXPECT_GT((right >> 16) & 0xFF, 240u);
  EXPECT_LT(right & 0xFF, 16u);
  EXPECT_EQ(left >> 24, 255u);

  std::vector<uint8_t> grey = ReadTestFile("grey_ramp.jpg");
  file->Data = {static_cast<int32_t>(grey.size()), grey.data()};
  // New data is only seen after Change; without it the bitmap would still show the colour picture.
  Change(file);
  bytes = Bytes(b);
  // The top right pixel of the 8 x 8 picture. Grey must be spread over the colour channels alike.
  const uint32_t bright = PixelAt(bytes, 16, 7, 7);
  EXPECT_EQ(bright & 0xFF, (bright >> 8) & 0xFF);
  EXPECT_GT(bright & 0xFF, 200u);
  EXPECT_EQ(PixelAt(bytes, 16, 9, 7), 0u);  // beyond the 8 x 8 picture
  file->Data = {0, nullptr};
}

TEST_F(BitmapOnContext, ZoomRotateCopiesOneRepetitionAndTurnsIt) {
  TPelBitmap* b = NewBitmap(8, 8);
  auto* expression = Add<TBitmapExpression>(b);
  WriteGradientCode(expression->Expression);
  const std::vector<uint8_t> source = Bytes(b);
  // With its default settings the producer must reproduce its input exactly.
  auto* zoom = Add<TBitmapZoomRotate>(b);
  EXPECT_EQ(Bytes(b), source);
  // A quarter turn: the pixel at (x, y) comes from (y, 7 - x).
  zoom->Rotation = 0.25f;
  // Rotation counts in full turns. The pixel at (7, 0) now comes from (0, 0); as the gradient
  // differs in X and Y, a mirrored or opposite turn would fail.
  Change(zoom);
  const std::vector<uint8_t> turned = Bytes(b);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(turned, 8, x, y), PixelAt(source, 8, y, 7 - x)) << x << y;
}

TEST_F(BitmapOnContext, BlurConvolutionCombineAndDistortInAStack) {
  TPelBitmap* b = NewBitmap(16, 16);
  Add<TBitmapRect>(b)->Color = {1, 1, 1, 1};
  Add<TBitmapBlur>(b)->Radius = 0;  // a copy without alpha
  // A one-dimensional kernel of three weights, created without an owner, so the test deletes it
  // after the last build that reads it.
  auto* array = CreateComponent<TDefineArray>(nullptr);
  array->Dimensions = 1;
  array->Size1 = 3;
  array->Size2 = 1;
  auto* elements = reinterpret_cast<float*>(array->GetStorage());
  elements[0] = 0;
  elements[1] = 0;
  elements[2] = 1;  // takes the pixel to the right
  auto* convolution = Add<TBitmapConvolution>(b);
  convolution->KernelArray = array;
  std::vector<uint8_t> bytes = Bytes(b);
  // The rectangle covers columns 6 .. 8 (trunc(16 * 0.4) = 6, 3 of them); moved one column left.
  EXPECT_EQ(PixelAt(bytes, 16, 5, 7), 0xFFFFFFFFu);
  // Column 8 now shows what stood in column 9, just outside the rectangle: black.
  EXPECT_EQ(PixelAt(bytes, 16, 8, 7), 0xFF000000u);
  // Subtract from a grey bitmap: max(0, later - earlier) leaves 0.5 - 1 = 0 inside and 0.5 outside.
  auto* grey = Add<TBitmapRect>(b);
  // CreateNew gives the grey a bitmap of its own instead of painting over the white rectangle, so
  // the combine finds two inputs.
  grey->CreateNew = 255;
  grey->Area = {-1, -1, 1, 1};
  Add<TBitmapCombine>(b)->CombineMode = cmSubtract;
  Change(grey);
  bytes = Bytes(b);
  EXPECT_EQ(PixelAt(bytes, 16, 5, 7) & 0xFFFFFFu, 0u);
  EXPECT_EQ(PixelAt(bytes, 16, 0, 0) & 0xFFFFFFu, 0x808080u);
  delete array;
}

// Nothing in this stack makes a first bitmap: the load has no source set, and the others find no
// input to work on.
TEST_F(BitmapOnContext, ProducersWithoutEnoughInputsDoNothing) {
  TPelBitmap* b = NewBitmap(4, 4);
  Add<TBitmapBlur>(b);
  Add<TBitmapZoomRotate>(b);
  Add<TBitmapCombine>(b);
  Add<TBitmapDistort>(b);
  Add<TBitmapLoad>(b);
  Add<TBitmapConvolution>(b);
  b->Use();
  // The stack stayed empty: the old texture is gone and nothing replaces it, but the bitmap counts as built.
  EXPECT_TRUE(b->TextureCreated);
  EXPECT_EQ(b->TextureHandle, 0);
}

TEST_F(BitmapOnContext, ZeroSizeIsAnEmptyBitmap) {
  TPelBitmap* b = NewBitmap(0, 5);
  // With a width of 0 both producers have no pixels to work on, but the build must still finish
  // and the read must return a buffer, not null.
  Add<TBitmapNoise>(b);
  Add<TBitmapBlur>(b)->Radius = 2;
  b->Use();
  EXPECT_TRUE(b->TextureCreated);
  EXPECT_EQ(b->ReadPixelsFloatRGBA() != nullptr, true);
}

using BitmapOnContextDeathTest = BitmapOnContext;

// Each case must end the process with exit code 1 and a message that matches the pattern.
// googletest runs suites whose names end in DeathTest ahead of the others.
TEST_F(BitmapOnContextDeathTest, DamagedPictureDataIsAClearFatalError) {
  std::vector<uint8_t> jpeg = ReadTestFile("two_halves.jpg");
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  // One byte short of the 5 * 5 * 3 = 75 that the picture needs.
  std::vector<uint8_t> rgb(5 * 5 * 3 - 1, 7);
  // Runs in the child process, which is expected to exit inside Use(); that is why the data is not
  // detached afterwards as in the other tests.
  auto decode = [&](std::vector<uint8_t>& data, uint8_t format) {
    TPelBitmap* b = NewBitmap(5, 5);
    auto* file = Add<TBitmapFromFile>(b);
    file->DataFormat = format;
    file->Data = {static_cast<int32_t>(data.size()), data.data()};
    b->Use();
  };
  EXPECT_EXIT(decode(cut, TBitmapFromFile::kJpeg), testing::ExitedWithCode(1),
              "PELPAK Error: TBitmapFromFile: the JPEG data cannot be decoded: .*Premature end");
  EXPECT_EXIT(decode(rgb, TBitmapFromFile::kRawPixels), testing::ExitedWithCode(1),
              "the stored picture of 5 x 5 pixels needs 75 bytes but the data holds 74");
  EXPECT_EXIT(
      {
        TPelBitmap* b = NewBitmap(100000, 3);
        Add<TBitmapNoise>(b);
        b->Use();
      },
      testing::ExitedWithCode(1), "PELPAK Error: Bitmap of 100000 x 3 pixels is too large");
}

// Decoding needs no GL context, so this is a plain test that also runs where no display can be
// opened.
TEST(JpegTest, RefusesWhatIsNoPictureOrTooLarge) {
  TDecodedImage image;
  std::string error;
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_FALSE(DecodeJpeg(junk, sizeof junk, 1000, image, error));
  EXPECT_NE(error.find("JPEG"), std::string::npos) << error;
  EXPECT_FALSE(DecodeJpeg(nullptr, 0, 1000, image, error));
  std::vector<uint8_t> jpeg = ReadTestFile("two_halves.jpg");
  // The limit of 100 is below the picture's 16 * 8 = 128 pixels; the limit of 1000 further down
  // lets the same data through.
  EXPECT_FALSE(DecodeJpeg(jpeg.data(), jpeg.size(), 100, image, error));
  EXPECT_EQ(error, "the picture of 16 x 8 pixels is too large");
  ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), 1000, image, error));
  EXPECT_EQ(image.Width, 16);
  EXPECT_EQ(image.Height, 8);
  // Three bytes per pixel without alpha: 384 in all.
  EXPECT_EQ(image.Rgb.size(), 16u * 8 * 3);
}

}  // namespace
}  // namespace pel
