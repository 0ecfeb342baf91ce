#include "audio/wav.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pel {

namespace {

constexpr size_t kHeaderBytes = 58;

void Put32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* at, uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

std::vector<unsigned char> EncodeWav(const float* frames, size_t frameCount) {
  const uint32_t dataBytes = static_cast<uint32_t>(frameCount * 8);
  std::vector<unsigned char> out(kHeaderBytes + dataBytes);
  unsigned char* h = out.data();
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<uint32_t>(kHeaderBytes - 8) + dataBytes);
  std::memcpy(h + 8, "WAVE", 4);
  // Float samples: the format chunk carries the (empty) extension size and a fact chunk follows.
  std::memcpy(h + 12, "fmt ", 4);
  Put32(h + 16, 18);
  Put16(h + 20, 3);  // IEEE float
  Put16(h + 22, 2);
  Put32(h + 24, 44100);
  Put32(h + 28, 44100 * 8);
  Put16(h + 32, 8);
  Put16(h + 34, 32);
  Put16(h + 36, 0);
  std::memcpy(h + 38, "fact", 4);
  Put32(h + 42, 4);
  Put32(h + 46, static_cast<uint32_t>(frameCount));
  std::memcpy(h + 50, "data", 4);
  Put32(h + 54, dataBytes);
  // The host is little-endian, as the format is.
  if (dataBytes) std::memcpy(h + kHeaderBytes, frames, dataBytes);
  return out;
}

bool TWavWriter::Begin(const std::string& path) {
  path_ = path;
  samples_.clear();
  // Made now, so that a path that cannot be written stops the run before it starts.
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  if (!file) return false;
  return std::fclose(file) == 0;
}

void TWavWriter::Append(const float* frames, size_t frameCount) {
  samples_.insert(samples_.end(), frames, frames + 2 * frameCount);
}

bool TWavWriter::Finish() {
  const std::vector<unsigned char> bytes = EncodeWav(samples_.data(), samples_.size() / 2);
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  samples_.clear();
  samples_.shrink_to_fit();
  return written && closed;
}

}  // namespace pel
