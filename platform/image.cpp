// Screenshots: reading the back buffer, and PNG files through libpng.

#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/gl_api.h"
#include "platform/platform.h"

namespace pel {

// When it returns false, `rgba` keeps its old contents, as the checks come before anything is
// written.
bool ReadBackBuffer(int width, int height, std::vector<uint8_t>& rgba) {
  if (!gl.ReadPixels || width <= 0 || height <= 0 || !HasGLWindow()) return false;
  size_t rowBytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
  // Packs rows without padding. With an alignment of 8, a row of 3 pixels (12 bytes) would take
  // 16, and the read would run past the end of `pixels`.
  if (gl.PixelStorei) gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  if (gl.ReadBuffer) gl.ReadBuffer(GL_BACK);
  gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows start at the bottom; image files start at the top.
  rgba.resize(pixels.size());
  // With height 4, y = 0 copies row 3 and y = 3 copies row 0.
  for (int y = 0; y < height; ++y) {
    std::memcpy(rgba.data() + static_cast<size_t>(y) * rowBytes,
                pixels.data() + static_cast<size_t>(height - 1 - y) * rowBytes, rowBytes);
  }
  return true;
}

bool WritePng(const char* path, int width, int height, const uint8_t* rgba) {
  if (!path || !rgba || width <= 0 || height <= 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 means tightly packed rows, so `rgba` must hold width * height * 4 bytes, top
  // row first.
  return png_image_write_to_file(&image, path, 0, rgba, 0, nullptr) != 0;
}

bool ReadPng(const char* path, int& width, int& height, std::vector<uint8_t>& rgba) {
  if (!path) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  // The begin call stored the file's own format here. Replacing it before the size is computed
  // makes the finish call convert to four bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  // The outputs are assigned only after a complete read, so a failure leaves the caller's values
  // as they were.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgba.swap(pixels);
  return true;
}

}  // namespace pel
