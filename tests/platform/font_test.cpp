// Glyph bitmaps of the system typeface (the same pixels on every build), the options dialog's behaviour
// and drawing, PNG files, and the capability flags decided from a context's strings. None needs a display.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/freetype_glyphs.h"
#include "platform/gl_api.h"
#include "platform/input.h"
#include "platform/options_dialog.h"
#include "platform/platform.h"
#include "tests/support/platform_only.h"

namespace pel {
namespace {

TEST(Glyphs, RenderTheRequestedCharactersAtSizeMinusTwo) {
  GlyphSet set;
  ASSERT_TRUE(CreateGlyphBitmaps(20, 32, 128, set))
      << "no monospace face found; font: " << GetSystemFontPath();
  EXPECT_EQ(set.glyphs.size(), 96u);
  EXPECT_EQ(set.pixelHeight, 18);
  EXPECT_EQ(set.firstCode, 32);
  const GlyphBitmap& space = set.glyphs[0];
  EXPECT_EQ(space.code, 32);
  EXPECT_GT(space.advance, 0);
  const GlyphBitmap& a = set.glyphs['A' - 32];
  EXPECT_EQ(a.code, 'A');
  ASSERT_GT(a.width, 0);
  ASSERT_GT(a.height, 0);
  ASSERT_EQ(a.coverage.size(), static_cast<size_t>(a.width * a.height));
  EXPECT_GT(*std::max_element(a.coverage.begin(), a.coverage.end()), 200) << "the letter has solid pixels";
  EXPECT_LE(a.height, set.pixelHeight + 2);
  // A monospace face: every printable character advances the same.
  EXPECT_EQ(set.glyphs['i' - 32].advance, set.glyphs['W' - 32].advance);
  EXPECT_FALSE(CreateGlyphBitmaps(2, 32, 128, set)) << "a face of zero pixels";
}

// Text fonts ask for a cell of size - 2 pixels high with an average character size - 2 pixels wide: the
// advance of a monospace face is then the whole width, not the 60 % or so of its em.
TEST(Glyphs, TheCellShapeMakesTheAverageCharacterAsWideAsTheCellIsHigh) {
  for (int size : {16, 32, 64}) {
    GlyphSet set;
    ASSERT_TRUE(CreateGlyphBitmaps(size, 32, 128, set, GlyphShape::kCell));
    const int pixels = size - 2;
    EXPECT_NEAR(set.glyphs['M' - 32].advance, pixels, 1) << size;
    EXPECT_NEAR(set.ascent + set.descent, pixels, 2) << size;
    GlyphSet em;
    ASSERT_TRUE(CreateGlyphBitmaps(size, 32, 128, em));
    EXPECT_LT(em.glyphs['M' - 32].advance, set.glyphs['M' - 32].advance * 0.8) << "the em shape is narrower";
  }
}

TEST(Glyphs, HighCharactersUseTheProjectCharacterSet) {
  GlyphSet set;
  ASSERT_TRUE(CreateGlyphBitmaps(24, 128, 256, set));
  // 0x80 is the euro sign in the project's character set, 0xE9 the e with acute accent.
  EXPECT_GT(set.glyphs[0x80 - 128].width, 0);
  EXPECT_GT(set.glyphs[0xE9 - 128].width, 0);
}

// 64-bit FNV-1a over a glyph set's metrics and coverage.
uint64_t Fingerprint(const GlyphSet& set) {
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](int value) {
    for (int shift = 0; shift < 32; shift += 8)
      hash = (hash ^ ((static_cast<uint32_t>(value) >> shift) & 0xFF)) * 1099511628211ull;
  };
  add(set.ascent);
  add(set.descent);
  for (const GlyphBitmap& glyph : set.glyphs) {
    for (int value : {glyph.code, glyph.width, glyph.height, glyph.left, glyph.top, glyph.advance})
      add(value);
    for (uint8_t level : glyph.coverage) hash = (hash ^ level) * 1099511628211ull;
  }
  return hash;
}

// The built-in font's three sizes, as text draws them, from the face the test machines carry (Debian's
// fonts-dejavu-core; under Wine scripts/wine-session.sh makes GDI's "Lucida Console" that face). Linux
// finds the face file through fontconfig, Windows takes its bytes from GDI: both must render the same.
TEST(Glyphs, TheSystemFaceGivesTheSamePixelsOnEveryBuild) {
  struct Case {
    int size;
    uint64_t fingerprint;
  };
  const Case cases[] = {
      {16, 7283878192292796479ull}, {32, 1357679374467189703ull}, {64, 10742044407374563842ull}};
  for (const Case& c : cases) {
    GlyphSet set;
    ASSERT_TRUE(CreateGlyphBitmaps(c.size, 33, 128, set, GlyphShape::kCell)) << GetSystemFontPath();
    ASSERT_EQ(set.face, "DejaVu Sans Mono Bold") << "from " << GetSystemFontPath();
    EXPECT_EQ(Fingerprint(set), c.fingerprint) << c.size;
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t InkOf(const GlyphSet& set) {
  size_t ink = 0;
  for (const GlyphBitmap& glyph : set.glyphs) {
    for (uint8_t level : glyph.coverage) ink += level;
  }
  return ink;
}

// The shared renderer takes a face as a file or as its bytes (as GDI hands them over) alike, and thickens
// a face lighter than bold only when asked to stand in for a bold one.
TEST(Glyphs, AFaceRendersTheSameFromItsFileAsFromItsBytes) {
  PEL_LINUX_ONLY("reads the face file that fontconfig names");
  const std::string path = GetSystemFontPath();
  const std::vector<uint8_t> bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  FaceFile file;
  file.path = path;
  FaceFile memory;
  memory.data = bytes.data();
  memory.size = bytes.size();
  GlyphSet fromFile, fromBytes, system;
  ASSERT_TRUE(RenderFaceGlyphs(file, 32, 33, 128, GlyphShape::kCell, fromFile));
  ASSERT_TRUE(RenderFaceGlyphs(memory, 32, 33, 128, GlyphShape::kCell, fromBytes));
  ASSERT_TRUE(CreateGlyphBitmaps(32, 33, 128, system, GlyphShape::kCell));
  EXPECT_EQ(Fingerprint(fromBytes), Fingerprint(fromFile));
  EXPECT_EQ(Fingerprint(system), Fingerprint(fromFile));
  FaceFile boldAlready = file;
  boldAlready.synthesizeBold = true;
  GlyphSet same;
  ASSERT_TRUE(RenderFaceGlyphs(boldAlready, 32, 33, 128, GlyphShape::kCell, same));
  EXPECT_EQ(Fingerprint(same), Fingerprint(fromFile)) << "a bold face is not thickened again";

  // Its regular sister beside it, as a face lighter than the bold asked for.
  ASSERT_NE(path.find("-Bold"), std::string::npos) << path;
  FaceFile regular;
  regular.path = path;
  regular.path.replace(path.find("-Bold"), 5, "");
  ASSERT_FALSE(ReadFile(regular.path).empty()) << regular.path;
  GlyphSet light, thickened;
  ASSERT_TRUE(RenderFaceGlyphs(regular, 32, 33, 128, GlyphShape::kCell, light));
  regular.synthesizeBold = true;
  ASSERT_TRUE(RenderFaceGlyphs(regular, 32, 33, 128, GlyphShape::kCell, thickened));
  EXPECT_EQ(light.face, "DejaVu Sans Mono Book");
  EXPECT_EQ(thickened.face, "DejaVu Sans Mono Book (emboldened)");
  EXPECT_GT(InkOf(thickened), InkOf(light) * 11 / 10) << "the strokes are thicker";

  FaceFile missing;
  missing.path = path + ".missing";
  EXPECT_FALSE(RenderFaceGlyphs(missing, 32, 33, 128, GlyphShape::kCell, light));
  const uint8_t garbage[64] = {};
  FaceFile damaged;
  damaged.data = garbage;
  damaged.size = sizeof garbage;
  EXPECT_FALSE(RenderFaceGlyphs(damaged, 32, 33, 128, GlyphShape::kCell, light));
}

const ScreenModeChoice kModes[] = {{-1, -1}, {640, 480}, {800, 600}, {1024, 768}, {1280, 800}, {1280, 1024}};

TEST(OptionsDialog, ListsTheSixModes) {
  OptionsDialog dialog(SettingsChoice{2, false}, kModes, 6);
  const std::vector<std::string> expected = {
      "Use Desktop resolution", "640x480", "800x600", "1024x768", "1280x800", "1280x1024"};
  EXPECT_EQ(dialog.Entries(), expected);
  EXPECT_EQ(dialog.Choice().resolutionIndex, 2);
}

TEST(OptionsDialog, KeyboardChoosesTogglesAndCloses) {
  OptionsDialog dialog(SettingsChoice{2, false}, kModes, 6);
  dialog.HandleKey(kVkUp);
  dialog.HandleKey(kVkUp);
  dialog.HandleKey(kVkUp);
  EXPECT_EQ(dialog.Choice().resolutionIndex, 0) << "stops at the first entry";
  for (int i = 0; i < 9; ++i) dialog.HandleKey(kVkDown);
  EXPECT_EQ(dialog.Choice().resolutionIndex, 5) << "stops at the last entry";
  // Focus starts on OK; left goes to the check box, space toggles it.
  EXPECT_EQ(dialog.GetFocus(), OptionsDialog::Focus::kOk);
  dialog.HandleKey(kVkLeft);
  EXPECT_EQ(dialog.GetFocus(), OptionsDialog::Focus::kCheckBox);
  dialog.HandleKey(kVkSpace);
  EXPECT_TRUE(dialog.Choice().useFullScreen);
  EXPECT_EQ(dialog.GetResult(), OptionsDialog::Result::kOpen);
  dialog.HandleKey(kVkReturn);
  EXPECT_EQ(dialog.GetResult(), OptionsDialog::Result::kOk);

  OptionsDialog cancelled(SettingsChoice{2, false}, kModes, 6);
  cancelled.HandleKey(kVkEscape);
  EXPECT_EQ(cancelled.GetResult(), OptionsDialog::Result::kCancel);

  OptionsDialog spaceOnCancel(SettingsChoice{2, false}, kModes, 6);
  spaceOnCancel.HandleKey(kVkRight);
  EXPECT_EQ(spaceOnCancel.GetFocus(), OptionsDialog::Focus::kCancel);
  spaceOnCancel.HandleKey(kVkSpace);
  EXPECT_EQ(spaceOnCancel.GetResult(), OptionsDialog::Result::kCancel);
}

// Finds the pixel of a drawn dialog where a colour of the selection highlight sits.
int HighlightedRow(const OptionsDialog& dialog) {
  std::vector<uint32_t> pixels(OptionsDialog::kWidth * OptionsDialog::kHeight);
  dialog.Draw(pixels.data(), GlyphSet{});
  for (int y = 0; y < OptionsDialog::kHeight; ++y) {
    if (pixels[static_cast<size_t>(y * OptionsDialog::kWidth + OptionsDialog::kWidth / 2)] == 0xFF3070C0)
      return y;
  }
  return -1;
}

TEST(OptionsDialog, MouseSelectsRowsTogglesAndPressesButtons) {
  OptionsDialog dialog(SettingsChoice{2, false}, kModes, 6);
  int rowTwo = HighlightedRow(dialog);
  ASSERT_GE(rowTwo, 0);
  dialog.HandleClick(OptionsDialog::kWidth / 2, rowTwo + 22 * 2 + 5);  // two rows further down
  EXPECT_EQ(dialog.Choice().resolutionIndex, 4);
  EXPECT_GT(HighlightedRow(dialog), rowTwo) << "the highlight follows the selection";
  // The check box sits under the list, the buttons at the bottom right.
  dialog.HandleClick(20, 32 + 6 * 22 + 18);
  EXPECT_TRUE(dialog.Choice().useFullScreen);
  dialog.HandleClick(OptionsDialog::kWidth - 50, OptionsDialog::kHeight - 25);
  EXPECT_EQ(dialog.GetResult(), OptionsDialog::Result::kCancel);
}

TEST(OptionsDialog, DrawsLabelsWithTheSystemFace) {
  GlyphSet glyphs;
  ASSERT_TRUE(CreateGlyphBitmaps(16, 32, 127, glyphs));
  OptionsDialog dialog(SettingsChoice{0, true}, kModes, 6);
  std::vector<uint32_t> withText(OptionsDialog::kWidth * OptionsDialog::kHeight);
  std::vector<uint32_t> without(withText.size());
  dialog.Draw(withText.data(), glyphs);
  dialog.Draw(without.data(), GlyphSet{});
  size_t differing = 0;
  for (size_t i = 0; i < withText.size(); ++i) differing += withText[i] != without[i];
  EXPECT_GT(differing, 500u) << "the entries, the check box label and the buttons carry text";
}

TEST(Png, WritesAndReadsBackRgba) {
  const int w = 3, h = 2;
  const std::vector<uint8_t> rgba = {255, 0,  0,  255, 0,  255, 0,  255, 0,   0,   255, 255,
                                     10,  20, 30, 40,  50, 60,  70, 80,  255, 255, 255, 0};
  std::string path = "/tmp/pel_png_test_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(WritePng(path.c_str(), w, h, rgba.data()));
  int rw = 0, rh = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadPng(path.c_str(), rw, rh, back));
  std::remove(path.c_str());
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  EXPECT_EQ(back, rgba);
  EXPECT_FALSE(WritePng("/no/such/dir/x.png", w, h, rgba.data()));
  EXPECT_FALSE(ReadPng("/no/such/file.png", rw, rh, back));
}

TEST(GLCapabilities, DecidedFromVersionAndExtensions) {
  struct Case {
    const char* version;
    const char* extensions;
    bool shaders, multi, buffers, framebuffers;
  };
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", "", true, true, true, true},
      {"2.1 Mesa 10.0", "GL_ARB_framebuffer_object GL_EXT_foo", true, true, true, true},
      {"2.1 Mesa 10.0", "GL_EXT_framebuffer_object", true, true, true, false},
      {"1.1.0", "GL_ARB_multitexture", false, true, false, false},
      {"1.1.0", "GL_ARB_multitexture_extra", false, false, false, false},
      {"1.4", "", false, true, false, false},
      {"1.5.0 NVIDIA", "", false, true, true, false},
      {"OpenGL ES 3.2 Mesa", "", true, true, true, true},
      {nullptr, nullptr, false, false, false, false},
  };
  for (const Case& c : cases) {
    GLCaps caps = DecideGLCaps(c.version, c.extensions);
    std::string label = c.version ? c.version : "(none)";
    EXPECT_EQ(caps.HasShaders, c.shaders) << label;
    EXPECT_EQ(caps.HasMultiTexture, c.multi) << label;
    EXPECT_EQ(caps.HasBufferObjects, c.buffers) << label;
    EXPECT_EQ(caps.HasFramebuffers, c.framebuffers) << label;
  }
}

TEST(GLCapabilities, NullBackEndOffersACoreThatDoesNothing) {
  InitPlatform(PlatformOptions{PlatformBackend::kNull});
  int w = 64, h = 48;
  CreateGLWindow(w, h, false, "t", nullptr);
  LoadGLCore();
  LoadGLExtensions();
  ASSERT_NE(gl.Clear, nullptr);
  gl.ClearColor(0, 0, 0, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(gl.GetError(), 0u);
  EXPECT_EQ(gl.UseProgram, nullptr);
  EXPECT_FALSE(glCaps.HasShaders);
  EXPECT_FALSE(glCaps.HasFramebuffers);
  EXPECT_EQ(gl.SwapIntervalEXT, nullptr);
  DestroyGLWindow();
  EXPECT_EQ(gl.Clear, nullptr) << "the table is emptied with the context";
  ShutdownPlatform();
}

}  // namespace
}  // namespace pel
