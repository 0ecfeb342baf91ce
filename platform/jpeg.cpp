#include "platform/jpeg.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace pel {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the decode call.
struct TJpegErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Return;
  char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
  info->err->format_message(info, errors->Message);
  std::longjmp(errors->Return, 1);
}

// A warning (data cut short, a corrupt segment) would let the decoder fill the rest with grey; the picture
// is damaged, so it counts as an error.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0) {
    auto* errors = reinterpret_cast<TJpegErrors*>(info->err);
    info->err->format_message(info, errors->Message);
    std::longjmp(errors->Return, 1);
  }
}

// Everything between setjmp and the end lives in plain C objects, so the jump skips no destructor.
bool DecodeInto(const uint8_t* data, size_t size, int64_t maxPixels, TDecodedImage& image, char* message,
                size_t messageSize) {
  jpeg_decompress_struct info;
  TJpegErrors errors;
  info.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnJpegError;
  errors.Manager.emit_message = OnJpegMessage;
  errors.Message[0] = '\0';
  if (setjmp(errors.Return)) {
    std::snprintf(message, messageSize, "%s", errors.Message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  const int64_t pixels = static_cast<int64_t>(info.output_width) * info.output_height;
  if (pixels > maxPixels || info.output_width > 65535 || info.output_height > 65535) {
    std::snprintf(message, messageSize, "the picture of %u x %u pixels is too large", info.output_width,
                  info.output_height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
  image.Width = static_cast<int32_t>(info.output_width);
  image.Height = static_cast<int32_t>(info.output_height);
  image.Rgb.resize(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    // Scan lines come top first; the picture is stored bottom row first.
    JSAMPROW row = image.Rgb.data() + rowBytes * (info.output_height - 1 - info.output_scanline);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, int64_t maxPixels, TDecodedImage& image, std::string& error) {
  image = TDecodedImage();
  if (!data || size == 0) {
    error = "there is no data";
    return false;
  }
  char message[JMSG_LENGTH_MAX + 64] = {};
  if (DecodeInto(data, size, maxPixels, image, message, sizeof message)) return true;
  image = TDecodedImage();
  error = message;
  return false;
}

}  // namespace pel
