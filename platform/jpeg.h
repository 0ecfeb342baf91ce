// JPEG decoding for bitmap import, through libjpeg-turbo: baseline and progressive pictures held in memory,
// colour or grey, decoded to three bytes R, G, B a pixel with the bottom row first (OpenGL's row order).
// Damaged data is reported, never decoded halfway. Any thread (each call has a decoder of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pel {

struct TDecodedImage {
  int32_t Width = 0;
  int32_t Height = 0;
  // Width x Height x 3 bytes, the bottom row of the picture first.
  std::vector<uint8_t> Rgb;
};

// Decodes `size` bytes. False, with a message in `error`, for data that is not a JPEG picture, is cut
// short or damaged, or holds more than `maxPixels` pixels.
bool DecodeJpeg(const uint8_t* data, size_t size, int64_t maxPixels, TDecodedImage& image, std::string& error);

}  // namespace pel
