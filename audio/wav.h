// Offline audio output: the rendered frames of a run gathered in memory and written at the end as a WAV
// file of 32-bit float stereo at 44,100 Hz, the mixer's own format, unclipped. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pel {

class TWavWriter {
 public:
  void Begin(const std::string& path);
  void Append(const float* frames, size_t frameCount);
  // Writes the file; false when it cannot be written.
  bool Finish();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<float> samples_;
};

// The bytes of a WAV file holding `frameCount` interleaved stereo float frames.
std::vector<unsigned char> EncodeWav(const float* frames, size_t frameCount);

}  // namespace pel
