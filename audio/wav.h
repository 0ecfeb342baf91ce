// Offline audio output: the rendered frames of a run gathered in memory and written at the end as a WAV
// file of 32-bit float stereo at 44,100 Hz, the mixer's own format, unclipped. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pel {

class TWavWriter {
 public:
  // Starts a file at `path`, creating it empty at once; false when it cannot be created.
  bool Begin(const std::string& path);
  void Append(const float* frames, size_t frameCount);
  // Writes the file; false when it cannot be written.
  bool Finish();
  // A WAV file counts its bytes in 32 bits: about 13.5 hours of this format.
  bool TooLong() const { return samples_.size() * sizeof(float) > 0xFFFFFF00u - 64; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<float> samples_;
};

// The bytes of a WAV file holding `frameCount` interleaved stereo float frames.
std::vector<unsigned char> EncodeWav(const float* frames, size_t frameCount);

}  // namespace pel
