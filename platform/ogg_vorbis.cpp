/*
 * Decodes a Vorbis stream from memory into interleaved 16-bit samples. DecodeOggVorbis wraps the
 * bytes in a TMemoryStream on its stack, and libvorbisfile reads them through the four callbacks,
 * which share that stream's position. The length is checked against the caller's limit before the
 * sample buffer is allocated; then a loop fills the buffer piece by piece.
 */
#include "platform/ogg_vorbis.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace pel {

namespace {

// Borrows the caller's bytes. Position stays within 0..Size, which the subtraction in ReadMemory
// relies on.
struct TMemoryStream {
  const uint8_t* Data;
  size_t Size;
  size_t Position;
};

size_t ReadMemory(void* buffer, size_t size, size_t count, void* source) {
  auto* stream = static_cast<TMemoryStream*>(source);
  if (size == 0) return 0;
  const size_t left = stream->Size - stream->Position;
  size_t items = count;
  // Delivers whole items only: with 10 bytes left and items of 4, a request for 5 gives 2 and
  // moves 8 bytes on. Dividing also avoids overflow in size * count.
  if (items > left / size) items = left / size;
  std::memcpy(buffer, stream->Data + stream->Position, items * size);
  stream->Position += items * size;
  return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* stream = static_cast<TMemoryStream*>(source);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(stream->Position);
  if (whence == SEEK_END) base = static_cast<ogg_int64_t>(stream->Size);
  const ogg_int64_t target = base + offset;
  // The end itself is a valid target; a refused seek leaves the position alone.
  if (target < 0 || target > static_cast<ogg_int64_t>(stream->Size)) return -1;
  stream->Position = static_cast<size_t>(target);
  return 0;
}

long TellMemory(void* source) {
  return static_cast<long>(static_cast<TMemoryStream*>(source)->Position);
}

int CloseMemory(void*) {
  return 0;
}

}  // namespace

bool DecodeOggVorbis(const uint8_t* data, size_t size, int64_t maxFrames, TDecodedSound& out) {
  out = TDecodedSound();
  if (!data || size == 0) return false;
  TMemoryStream stream{data, size, 0};
  const ov_callbacks callbacks{&ReadMemory, &SeekMemory, &CloseMemory, &TellMemory};
  OggVorbis_File file;
  if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0) return false;
  bool ok = false;
  const vorbis_info* info = ov_info(&file, -1);
  const ogg_int64_t total = ov_pcm_total(&file, -1);
  if (info && info->channels > 0 && info->channels <= 255 && info->rate > 0 && total > 0 &&
      total <= maxFrames) {
    out.Channels = info->channels;
    out.Rate = static_cast<int32_t>(info->rate);
    out.TotalFrames = total;
    const int64_t wanted = total * out.Channels;
    // Room beyond the length, as a decoder may deliver a packet past what the index said.
    out.Samples.assign(static_cast<size_t>(wanted + 4096 * out.Channels), 0);
    int64_t got = 0;
    int section = 0;
    int holes = 0;
    while (got < wanted) {
      const int64_t missingBytes = (wanted - got) * 2;
      // Counted in bytes, two a value, and capped at 1 MiB so that it fits an int.
      const int ask = missingBytes > (1 << 20) ? (1 << 20) : static_cast<int>(missingBytes);
      const long result =
          ov_read(&file, reinterpret_cast<char*>(out.Samples.data() + got), ask, 0, 2, 1, &section);
      // A hole is skipped; a stream that is nothing but holes ends the reading all the same.
      if (result == OV_HOLE && ++holes < 10000) continue;
      // The 10000th hole also ends here, since OV_HOLE is negative.
      if (result <= 0) break;  // end of stream, a bad link or a bad stream
      got += result / 2;
    }
    // Drops the spare room. Values that never came stay zero, and a stream that breaks off still
    // succeeds, with ValuesRead telling how much arrived.
    out.Samples.resize(static_cast<size_t>(wanted));
    out.ValuesRead = got < wanted ? got : wanted;
    ok = true;
  }
  ov_clear(&file);
  return ok;
}

}  // namespace pel
