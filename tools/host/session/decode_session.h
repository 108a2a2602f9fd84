// SPDX-License-Identifier: GPL-2.0-or-later
// The decoding loop: one decoder instance for a probed stream, fed a byte range of the file in
// chunks, each push followed by Decode calls until the decoder has nothing more to hand out.
#ifndef MPADEC_HOST_DECODE_SESSION_H
#define MPADEC_HOST_DECODE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "files/plugin_values.h"
#include "session/damage.h"
#include "session/probe.h"

namespace host {

enum class TimeStamps {
  kNone,   // every chunk carries "no time"
  kMedia,  // every chunk carries its start time, from its offset and the detected bit rate
};

// Zero bytes pushed after the last chunk. libmad decodes a frame only when at least this many
// bytes follow it, so without them the stream's last frame would never come out.
constexpr std::size_t kTrailingZeroBytes = 8;

struct DecodeOptions {
  std::size_t chunkSize = 4096;
  TimeStamps timeStamps = TimeStamps::kMedia;
};

struct DecodeStats {
  std::int64_t inputBytes = 0;       // bytes of the file pushed
  std::int64_t outputs = 0;          // output samples handed out
  std::int64_t pcmBytes = 0;         // PCM bytes handed out
  bool timeStampsDropped = false;    // media time stamps asked for, but the bit rate is unknown
  bool seeked = false;               // the output starts behind the stream's start
  std::int64_t startOffset = 0;      // file offset of the first byte pushed
  std::int64_t startTime = kNoTime;  // where the output starts, in 100-ns units
  std::vector<DamageEvent> damage;   // what did not come out as the frame chain says, placed
  // File offset where frames of another format begin and this decode ended; -1: none did.
  std::int64_t formatChange = -1;
};

// Called with each output sample as Decode returns it; the record is the decoder's and is
// valid only during the call.
using OutputHandler = std::function<void(const OutputSample&)>;
// Called after each chunk with the bytes pushed so far and the total to push.
using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;

// Start time of the byte at `offset` of a stream of `bitRate` bits per second, in 100-ns
// units; kNoTime when the bit rate is 0.
std::int64_t mediaTimeOfOffset(std::int64_t offset, std::uint32_t bitRate);

// Bytes of the file to push to one decoder instance.
struct PushRange {
  std::int64_t begin = 0;
  // When not -1: bytes [begin, prerollEnd) go in one push first, and what the decoder hands
  // out after it is dropped: it ends with a whole frame, which stays in the decoder until more
  // bytes follow, so every output after it comes from that frame on.
  std::int64_t prerollEnd = -1;
  std::int64_t end = 0;
  bool trailingZeros = true;  // push kTrailingZeroBytes at the end (the stream's end)
};

// Reads `size` bytes at `offset` of the file into `out` (fewer only at the file's end).
using ByteReader = std::function<void(std::int64_t offset, std::size_t size, std::uint8_t* out)>;
// Asked before each push; true stops the pushing (the output has all it needs).
using StopCheck = std::function<bool()>;

// One instance of `probe.row`'s decoder, fed byte ranges of the stream in turn. Its chunks end
// where a whole decode's chunks end (every options.chunkSize bytes from the stream's start),
// each stamped with its media time (`timeOf`, or none) and followed by Decode calls until
// null. libmad starts every pass over the staged bytes as if in sync, so on damaged bytes what
// it finds depends on where the pushes end; with the same ends, an instance in the state of a
// whole decode goes on exactly as the whole decode does.
class RangeDecoder {
 public:
  // Throws HostError naming `path` when the decoder cannot be created.
  RangeDecoder(const ProbeResult& probe, const std::string& path, const DecodeOptions& options,
               std::function<std::int64_t(std::int64_t)> timeOf);
  ~RangeDecoder();
  RangeDecoder(const RangeDecoder&) = delete;
  RangeDecoder& operator=(const RangeDecoder&) = delete;

  // Bytes [from, to) in one push; what the decoder hands out is counted, not passed on.
  // Returns those PCM bytes.
  std::int64_t preroll(const ByteReader& read, std::int64_t from, std::int64_t to);
  // Bytes [from, to) in chunks, the outputs to `onOutput`; `pushed` (may be null) is called
  // with the bytes of each push, `stop` (may be null) before each.
  void push(const ByteReader& read, std::int64_t from, std::int64_t to,
            const OutputHandler& onOutput, const std::function<void(std::int64_t)>& pushed,
            const StopCheck& stop);
  // The stream has ended: pushes kTrailingZeroBytes and drains.
  void finish(const OutputHandler& onOutput);
  // Where the next push starts: the end of the last one.
  std::int64_t position() const { return position_; }
  const DecodeStats& stats() const { return stats_; }

 private:
  void pushChunk(const std::uint8_t* data, std::size_t size, std::int64_t timeStamp,
                 const OutputHandler* onOutput);

  const DecoderInfo& info_;
  DecoderHandle handle_ = nullptr;
  std::string path_;
  DecodeOptions options_;
  std::function<std::int64_t(std::int64_t)> timeOf_;
  std::int64_t origin_ = 0;  // the stream's first byte: where the chunk grid starts
  std::int64_t position_ = 0;
  DecodeStats stats_;
  std::vector<std::uint8_t> bytes_;
};

// Decodes `range` of the stream on a new RangeDecoder. Throws HostError naming `path` when the
// decoder cannot be created, refuses input or hands out a malformed output sample.
DecodeStats decodeRange(const ProbeResult& probe, const std::string& path, const PushRange& range,
                        const DecodeOptions& options,
                        const std::function<std::int64_t(std::int64_t)>& timeOf,
                        const ByteReader& read, const OutputHandler& onOutput,
                        const std::function<void(std::int64_t)>& pushed,
                        const StopCheck& stop = nullptr);

}  // namespace host

#endif  // MPADEC_HOST_DECODE_SESSION_H
