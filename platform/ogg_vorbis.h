// Ogg Vorbis decoding of sound data held in memory (sample import), through libvorbisfile with in-memory
// callbacks. Any thread; no state is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pel {

struct TDecodedSound {
  int32_t Channels = 0;
  int32_t Rate = 0;
  int64_t TotalFrames = 0;       // the stream's length in frames as its index gives it
  std::vector<int16_t> Samples;  // TotalFrames * Channels interleaved values (zero where nothing came)
  int64_t ValuesRead = 0;        // values actually decoded
};

// Decodes the whole stream. False when it cannot be opened, names no channels or rate, has no length, or
// is longer than `maxFrames` (the caller's limit on memory); `out` is then unspecified.
bool DecodeOggVorbis(const uint8_t* data, size_t size, int64_t maxFrames, TDecodedSound& out);

}  // namespace pel
