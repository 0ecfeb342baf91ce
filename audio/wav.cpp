#include "audio/wav.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pel {

namespace {

void Put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void PutTag(std::vector<unsigned char>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<unsigned char> EncodeWav(const float* frames, size_t frameCount) {
  const uint32_t dataBytes = static_cast<uint32_t>(frameCount * 8);
  std::vector<unsigned char> out;
  out.reserve(58 + dataBytes);
  PutTag(out, "RIFF");
  Put32(out, 50 + dataBytes);
  PutTag(out, "WAVE");
  // Float samples: the format chunk carries the (empty) extension size and a fact chunk follows.
  PutTag(out, "fmt ");
  Put32(out, 18);
  Put16(out, 3);  // IEEE float
  Put16(out, 2);
  Put32(out, 44100);
  Put32(out, 44100 * 8);
  Put16(out, 8);
  Put16(out, 32);
  Put16(out, 0);
  PutTag(out, "fact");
  Put32(out, 4);
  Put32(out, static_cast<uint32_t>(frameCount));
  PutTag(out, "data");
  Put32(out, dataBytes);
  const size_t start = out.size();
  out.resize(start + dataBytes);
  // The host is little-endian, as the format is.
  if (dataBytes) std::memcpy(out.data() + start, frames, dataBytes);
  return out;
}

void TWavWriter::Begin(const std::string& path) {
  path_ = path;
  samples_.clear();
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
