/*
 * Encodes a sine tone into a complete Ogg Vorbis stream held in memory. The three header packets
 * go out first; then samples pass in chunks through analysis, bitrate management and the page
 * builder, and each finished page is appended to one byte vector. A write of zero frames ends the
 * input, after which the encoder's last packets are drained and the loop stops.
 */
#include "tests/audio/ogg_maker.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pel {

namespace {

// A page only points into the stream state's buffers, so its bytes are copied before the next call
// on the stream.
void Append(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> MakeOggTone(int rate, int channels, int64_t frames, double hertz) {
  std::vector<uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) std::abort();
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  // Flushing forces the headers out now, because Vorbis in Ogg wants the audio to begin on a fresh
  // page.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

  int64_t written = 0;
  bool done = false;
  while (!done) {
    // 4410 frames give four chunks of 1024, one of 314, then 0.
    const int64_t chunk = frames - written < 1024 ? frames - written : 1024;
    if (chunk > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
      for (int64_t i = 0; i < chunk; ++i) {
        const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * hertz * (written + i) / rate));
        buffer[0][i] = v;
        if (channels > 1) buffer[1][i] = -v;
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
      written += chunk;
    } else {
      vorbis_analysis_wrote(&dsp, 0);
    }
    // A chunk may complete no block or several, so all that are ready are drained.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          Append(out, page);
          if (ogg_page_eos(&page)) done = true;
        }
      }
    }
    if (chunk == 0 && !done) {
      while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);
      done = true;
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace pel
