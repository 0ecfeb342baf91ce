// Test helper: encodes a sine tone as an Ogg Vorbis stream in memory with libvorbisenc, so that the
// sample import can be tested on real streams of known rate, length and pitch.
#pragma once

#include <cstdint>
#include <vector>

namespace pel {

// `frames` frames of a sine of `hertz` at `rate` frames per second, amplitude 0.5, `channels` channels
// (the right channel of a stereo stream is inverted).
std::vector<uint8_t> MakeOggTone(int rate, int channels, int64_t frames, double hertz);

}  // namespace pel
