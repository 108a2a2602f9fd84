// SPDX-License-Identifier: GPL-2.0-or-later
#include "reference_decode.h"

#include <mad.h>

#include <cstring>

namespace mpadec_test {

namespace {

// The stream followed by the zero bytes libmad needs after the last frame.
std::vector<unsigned char> Guarded(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> buffer(size + MAD_BUFFER_GUARD, 0);
  // memcpy must not be given a null pointer even for zero bytes, and data may be null for an empty
  // stream.
  if (size != 0) std::memcpy(buffer.data(), data, size);
  return buffer;
}

}  // namespace

ReferencePcm DecodeWithLibmad(const std::uint8_t* data, std::size_t size) {
  ReferencePcm out;
  std::vector<unsigned char> buffer = Guarded(data, size);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  // libmad keeps pointers into buffer instead of copying it, so buffer has to stay alive and
  // unresized until decoding ends.
  mad_stream_buffer(&stream, buffer.data(), static_cast<unsigned long>(buffer.size()));
  for (;;) {
    if (mad_frame_decode(&frame, &stream) == -1) {
      // libmad resumes past the bad data on the next call, so retrying makes progress until the
      // bytes run out.
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;  // MAD_ERROR_BUFLEN at the end of the bytes, or out of memory
    }
    mad_synth_frame(&synth, &frame);
    const mad_pcm& pcm = synth.pcm;
    // Recorded before this frame's samples are appended, so it indexes the first of them. A stereo
    // frame of 1152 samples per channel moves the next start on by 2304.
    out.frameStarts.push_back(out.samples.size());
    out.frameFormats.push_back({pcm.samplerate, pcm.channels});
    for (unsigned i = 0; i < pcm.length; ++i) {
      out.samples.push_back(RoundToPcm16(pcm.samples[0][i]));
      if (pcm.channels == 2) out.samples.push_back(RoundToPcm16(pcm.samples[1][i]));
    }
    out.sampleRate = pcm.samplerate;
    out.channels = pcm.channels;
  }
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return out;
}

// Decodes headers alone, with no audio, and stops at the first success. If the bytes run out
// first, the defaults are returned with found false.
StreamFormat ProbeFirstFrame(const std::uint8_t* data, std::size_t size) {
  StreamFormat format;
  std::vector<unsigned char> buffer = Guarded(data, size);
  mad_stream stream;
  mad_header header;
  mad_stream_init(&stream);
  mad_header_init(&header);
  mad_stream_buffer(&stream, buffer.data(), static_cast<unsigned long>(buffer.size()));
  for (;;) {
    if (mad_header_decode(&header, &stream) == 0) {
      format.found = true;
      format.layer = static_cast<int>(header.layer);
      format.sampleRate = header.samplerate;
      format.channels = MAD_NCHANNELS(&header);
      format.bitRate = static_cast<std::uint32_t>(header.bitrate);
      break;
    }
    if (!MAD_RECOVERABLE(stream.error)) break;
  }
  mad_header_finish(&header);
  mad_stream_finish(&stream);
  return format;
}

std::vector<FrameSpan> FrameLayout(const std::uint8_t* data, std::size_t size) {
  std::vector<FrameSpan> frames;
  std::vector<unsigned char> buffer = Guarded(data, size);
  mad_stream stream;
  mad_header header;
  mad_stream_init(&stream);
  mad_header_init(&header);
  mad_stream_buffer(&stream, buffer.data(), static_cast<unsigned long>(buffer.size()));
  for (;;) {
    // Each call starts at the previous frame's next_frame, so the walk hops from header to header.
    // The guard bytes matter here too: libmad reports a frame only when MAD_BUFFER_GUARD bytes
    // follow it.
    if (mad_header_decode(&header, &stream) == -1) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;
    }
    FrameSpan span;
    // Guarded puts the stream at the start of buffer, so this difference is also the offset in
    // data.
    span.offset = static_cast<std::size_t>(stream.this_frame - buffer.data());
    span.size = static_cast<std::size_t>(stream.next_frame - stream.this_frame);
    span.layer = static_cast<int>(header.layer);
    span.samples = 32 * MAD_NSBSAMPLES(&header);
    if (header.layer == MAD_LAYER_III) {
      // The LSF flag is set for both MPEG-2 and MPEG-2.5, which share the smaller side
      // information.
      const bool mpeg1 = (header.flags & MAD_FLAG_LSF_EXT) == 0;
      const bool mono = header.mode == MAD_MODE_SINGLE_CHANNEL;
      const std::size_t crc = (header.flags & MAD_FLAG_PROTECTION) != 0 ? 2 : 0;
      const std::size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
      // The side information follows the 4-byte header and the optional CRC, and opens with
      // main_data_begin: 9 bits in MPEG-1, 8 otherwise. Bytes 0x12 0x80 give 37 in the first case
      // and 18 in the second.
      const unsigned char* p = stream.this_frame + 4 + crc;
      const unsigned bits = (static_cast<unsigned>(p[0]) << 8) | p[1];
      span.mainDataBegin = mpeg1 ? bits >> 7 : bits >> 8;
      const std::size_t overhead = 4 + crc + sideInfo;
      // A 417-byte MPEG-1 stereo frame without CRC has 36 bytes of overhead, leaving 381. The
      // comparison keeps the unsigned subtraction from wrapping when a frame is shorter than its
      // overhead.
      span.mainDataBytes = span.size > overhead ? span.size - overhead : 0;
    }
    frames.push_back(span);
  }
  mad_header_finish(&header);
  mad_stream_finish(&stream);
  return frames;
}

}  // namespace mpadec_test
