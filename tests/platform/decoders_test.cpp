// The picture and sound decoders give the same bytes on every build: the committed JPEG pictures and Ogg
// Vorbis stream decode to the fingerprints recorded here, which the Windows build (under Wine) checks as
// well as the Linux one. A different library version or build option that changes a single value shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jpeg.h"
#include "platform/ogg_vorbis.h"

namespace pel {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 64-bit FNV-1a over the bytes.
uint64_t Fingerprint(const void* data, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

TEST(Decoders, JpegPicturesDecodeToTheRecordedPixels) {
  struct TCase {
    const char* File;
    int Width, Height;
    uint64_t Pixels;
  };
  const TCase cases[] = {
      {"two_halves.jpg", 16, 8, 5894884641771528789ull},
      {"grey_ramp.jpg", 8, 8, 18097808212377326117ull},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    std::vector<uint8_t> jpeg = ReadFile(std::string(PEL_TEST_CONTENT_DATA) + "/" + c.File);
    ASSERT_FALSE(jpeg.empty());
    TDecodedImage image;
    std::string error;
    ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), 1 << 20, image, error)) << error;
    EXPECT_EQ(image.Width, c.Width);
    EXPECT_EQ(image.Height, c.Height);
    EXPECT_EQ(Fingerprint(image.Rgb.data(), image.Rgb.size()), c.Pixels);
  }
}

TEST(Decoders, OggStreamDecodesToTheRecordedSamples) {
  std::vector<uint8_t> ogg = ReadFile(std::string(PEL_TEST_SCENE_INPUT) + "/audio_tone_660_22050.ogg");
  ASSERT_FALSE(ogg.empty());
  TDecodedSound sound;
  ASSERT_TRUE(DecodeOggVorbis(ogg.data(), ogg.size(), 1 << 24, sound));
  EXPECT_EQ(sound.Channels, 1);
  EXPECT_EQ(sound.Rate, 22050);
  EXPECT_EQ(sound.TotalFrames, 11025);
  EXPECT_EQ(sound.ValuesRead, sound.TotalFrames * sound.Channels);
  EXPECT_EQ(Fingerprint(sound.Samples.data(), sound.Samples.size() * sizeof(int16_t)), 3380906647275298638ull);
}

}  // namespace
}  // namespace pel
