// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/frame_chain.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "files/frame_header.h"
#include "files/pcm_units.h"

namespace host {
namespace {

// The file read through one large buffer, refilled as the walk moves on; a stream is read in
// place, through the file's own window, as far as its bytes have arrived.
class ByteWindow {
 public:
  ByteWindow(InputFile& file, std::function<std::int64_t()> end)
      : file_(file),
        end_(std::move(end)),
        buffer_(file.streaming()
                    ? 0
                    : static_cast<std::size_t>(std::clamp<std::int64_t>(end_(), 0, kSize))) {}

  bool streaming() const { return file_.streaming(); }

  // Bytes from `offset` on, at least `want` of them unless the stream ends first; `*have` is
  // how many there are.
  const std::uint8_t* at(std::int64_t offset, std::size_t want, std::size_t* have) {
    if (file_.streaming()) {
      const std::uint8_t* p = file_.view(offset, want, have);
      // Asked after the wait: the end may have come meanwhile.
      const std::int64_t end = end_();
      *have = static_cast<std::size_t>(
          std::clamp<std::int64_t>(end - offset, 0, static_cast<std::int64_t>(*have)));
      return p;
    }
    const std::int64_t end = end_();
    if (offset < start_ || offset + static_cast<std::int64_t>(want) > start_ + length_) {
      if (start_ + length_ < end || offset < start_) {
        start_ = offset;
        const auto n = static_cast<std::size_t>(
            std::max<std::int64_t>(std::min<std::int64_t>(kSize, end - offset), 0));
        file_.seek(offset);
        length_ = static_cast<std::int64_t>(file_.read(buffer_.data(), n));
      }
    }
    const std::int64_t left = std::max<std::int64_t>(start_ + length_ - offset, 0);
    *have = static_cast<std::size_t>(left);
    return buffer_.data() + (offset - start_);
  }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  InputFile& file_;
  std::function<std::int64_t()> end_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t start_ = 0;
  std::int64_t length_ = 0;
};

// Largest frame plus the free-format look-ahead: room for a frame and the header behind it.
constexpr std::size_t kFrameWindow = 16384;

}  // namespace

class ChainWalker::Walker {
 public:
  Walker(InputFile& file, std::int64_t begin, std::function<std::int64_t()> end, int layer,
         std::uint32_t sampleRate)
      : window_(file, end),
        begin_(begin),
        end_(std::move(end)),
        layer_(layer),
        sampleRate_(sampleRate) {}

  FrameChain walk() {
    FrameChain chain;
    while (step(chain)) {
    }
    return chain;
  }

  // One frame onto the chain; false when it has ended.
  bool step(FrameChain& chain) {
    if (!started_) {
      started_ = true;
      walked_ = begin_;
      chain.layer = layer_;
      chain.sampleRate = sampleRate_;
      // libmad takes a header at the very start of its input on trust; elsewhere it wants the
      // next frame's sync word behind a header before it believes it.
      std::size_t headBytes = 0;
      const std::uint8_t* head = window_.at(begin_, kFrameWindow, &headBytes);
      pos_ = header(head, headBytes) ? begin_ : findHeaderPair(begin_);
    }
    while (!done_) {
      if (pos_ < 0 || pos_ + 4 > end_()) break;
      std::size_t have = 0;
      const std::uint8_t* p = window_.at(pos_, lookAhead(pos_), &have);
      std::optional<FrameHeader> h = header(p, have);
      // Where the stream's frames stop, frames of another format may begin.
      if (!h) {
        if (otherFormatRun(pos_)) {
          chain.formatChange = pos_;
          break;
        }
        p = window_.at(pos_, lookAhead(pos_), &have);  // (the look at the run may move them)
      }
      if (!h) {
        walked_ = std::max(walked_, pos_);
        pos_ = findHeaderPair(pos_ + 1);
        continue;
      }
      if (pos_ + static_cast<std::int64_t>(h->frameBytes) > end_()) {
        chain.cutFrame = pos_;
        break;
      }
      add(chain, pos_, p, *h);
      pos_ += static_cast<std::int64_t>(h->frameBytes);
      walked_ = pos_;
      return true;
    }
    done_ = true;
    return false;
  }

  std::int64_t position() const { return walked_; }
  bool done() const { return done_; }

 private:
  // Bytes to have behind `pos` to walk the frame there. A stream is not waited for beyond a
  // frame of a fixed bit rate and the 8 bytes behind it, which is all its walk reads; a file
  // (and what may be a free-format frame) gets the whole frame window.
  std::size_t lookAhead(std::int64_t pos) {
    if (!window_.streaming()) return kFrameWindow;
    std::size_t have = 0;
    const std::uint8_t* p = window_.at(pos, 4, &have);
    if (have < 4 || (p[2] >> 4) == 0) return kFrameWindow;
    const std::optional<FrameHeader> h = parseFrameHeader(p, freeBitRate_);
    return h ? std::min<std::size_t>(kFrameWindow, h->frameBytes + 8) : kFrameWindow;
  }

  // The header at `p` when it belongs to the stream (layer, sample rate, version).
  std::optional<FrameHeader> header(const std::uint8_t* p, std::size_t have) {
    if (have < 4) return std::nullopt;
    if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[2] >> 4) == 0 && freeBitRate_ == 0) {
      freeBitRate_ = measureFreeBitRate(p, have, 0);
    }
    std::optional<FrameHeader> h = parseFrameHeader(p, freeBitRate_);
    if (!h || h->layer != layer_ || h->sampleRate != sampleRate_ || h->frameBytes < 4) {
      return std::nullopt;
    }
    if (!version_) version_ = h->version;
    if (h->version != *version_) return std::nullopt;
    return h;
  }

  // Whether a run of kFormatRunFrames headers of one format other than the stream's (another
  // layer, sample rate or version) starts at `pos`: fixed bit rates only, since a free-format
  // frame's size is the stream's own measure. (A change of channels alone is no other format:
  // the chain and one decoder instance follow it, as libmad does.)
  bool otherFormatRun(std::int64_t pos) {
    std::size_t have = 0;
    const std::uint8_t* p = window_.at(pos, 4, &have);
    if (have < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const std::optional<FrameHeader> first = parseFrameHeader(p);
    if (!first || first->frameBytes < 4) return false;
    if (first->layer == layer_ && first->sampleRate == sampleRate_ &&
        (!version_ || first->version == *version_)) {
      return false;
    }
    std::int64_t at = pos;
    for (int n = 0; n < kFormatRunFrames; ++n) {
      p = window_.at(at, 4, &have);
      if (at == end_() && n > 0) return true;  // the stream ends behind the run
      if (have < 4) return false;
      const std::optional<FrameHeader> h = parseFrameHeader(p);
      if (!h || h->frameBytes < 4 || h->layer != first->layer ||
          h->sampleRate != first->sampleRate || h->version != first->version ||
          h->channels != first->channels) {
        return false;
      }
      at += static_cast<std::int64_t>(h->frameBytes);
      if (at > end_()) return false;
    }
    return true;
  }

  // The first header at or behind `from` that is followed by another of the stream, or that
  // ends exactly at the stream's end; -1 when none lies within kChainSearchBytes.
  std::int64_t findHeaderPair(std::int64_t from) {
    const std::int64_t limit = std::min<std::int64_t>(end_(), from + kChainSearchBytes);
    for (std::int64_t pos = from; pos + 4 <= limit; ++pos) {
      std::size_t have = 0;
      const std::uint8_t* p = window_.at(pos, 2 * kFrameWindow, &have);
      if (p[0] != 0xFF) continue;
      // Frames of another format end the search there (the walk ends at them).
      if (otherFormatRun(pos)) return pos;
      const std::optional<FrameHeader> h = header(p, have);
      if (!h) continue;
      const std::int64_t next = pos + static_cast<std::int64_t>(h->frameBytes);
      if (next == end_()) return pos;
      if (next + 4 <= end_() && h->frameBytes + 4 <= have && header(p + h->frameBytes, 4)) {
        return pos;
      }
    }
    return -1;
  }

  void add(FrameChain& chain, std::int64_t pos, const std::uint8_t* p, const FrameHeader& h) {
    ChainFrame frame;
    frame.offset = pos;
    frame.bytes = static_cast<std::uint32_t>(h.frameBytes);
    frame.pcmStart = chain.pcmBytes;
    frame.pcmBytes = static_cast<std::uint16_t>(h.samplesPerFrame * pcmFrameBytes(h.channels));
    chain.samplesPerFrame = h.samplesPerFrame;
    if (layer_ == 3) {
      reservoir(chain, p, h, frame);
      std::size_t have = 0;
      const std::uint8_t* bytes = window_.at(pos, h.frameBytes + 8, &have);
      frame.selfContained = fitsMainData(bytes, have, h);
    }
    chain.pcmBytes += frame.pcmBytes;
    chain.frames.push_back(frame);
  }

  // Layer III: whether the frame's Huffman data (the part2_3_length of its granules) fits in
  // the main data libmad gives it: main_data_begin bytes of the reservoir, then its own bytes
  // up to where the next frame's main data begins (as libmad reads that from the header
  // behind it). Data running beyond is read from whatever libmad's main-data buffer last held
  // there, which depends on every frame decoded before. `p` holds `have` bytes.
  static bool fitsMainData(const std::uint8_t* p, std::size_t have, const FrameHeader& h) {
    const std::size_t at = h.crc ? 6 : 4;
    const std::size_t sideEnd = at + h.sideInfoBytes;
    if (h.frameBytes < sideEnd || have < sideEnd) return true;  // libmad rejects it
    std::size_t bit = at * 8;
    // The next n (at most 25) bits of the side information, which ends at sideEnd.
    auto read = [&](int n) {
      const std::size_t byte = bit / 8;
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | (byte + i < sideEnd ? p[byte + i] : 0u);
      const unsigned bits = (v << (bit % 8)) >> (32 - n);
      bit += static_cast<std::size_t>(n);
      return bits;
    };
    const bool mpeg1 = h.version == MpegVersion::kMpeg1;
    const unsigned channels = h.channels;
    const unsigned mainDataBegin = read(mpeg1 ? 9 : 8);
    bit += mpeg1 ? (channels == 1 ? 5 : 3) + 4 * channels : (channels == 1 ? 1 : 2);
    std::uint64_t dataBits = 0;
    for (unsigned g = 0; g < (mpeg1 ? 2u : 1u); ++g) {
      for (unsigned c = 0; c < channels; ++c) {
        dataBits += read(12);
        bit += mpeg1 ? 47 : 51;
      }
    }
    const std::size_t space = h.frameBytes - sideEnd;
    if (mainDataBegin == 0) return true;  // read from the frame itself, or refused
    // The bytes behind the frame; behind the stream's end, the zero bytes a decode ends with.
    std::uint8_t n[8] = {};
    for (std::size_t i = 0; i < sizeof(n) && h.frameBytes + i < have; ++i)
      n[i] = p[h.frameBytes + i];
    unsigned nextBegin = 0;
    if (n[0] == 0xFF && (n[1] & 0xE6) == 0xE2) {
      const std::size_t nat = (n[1] & 1) == 0 ? 6 : 4;
      nextBegin = (n[1] & 0x08) != 0 ? (n[nat] << 1) | (n[nat + 1] >> 7) : n[nat];
    }
    if (nextBegin > mainDataBegin + space) nextBegin = 0;
    const std::uint64_t mainDataBytes = mainDataBegin + space - nextBegin;
    return dataBits <= mainDataBytes * 8;
  }

  // Layer III: where the frame's main data begins (main_data_begin bytes before its own, in
  // the main data of the frames before it), and so which frames it needs.
  void reservoir(const FrameChain& chain, const std::uint8_t* p, const FrameHeader& h,
                 ChainFrame& frame) {
    const std::size_t at = h.crc ? 6 : 4;
    const std::size_t sideEnd = at + h.sideInfoBytes;
    if (h.frameBytes < sideEnd) {
      frame.pcmBytes = 0;  // libmad rejects it and starts its reservoir afresh
      return;
    }
    const unsigned mainDataBegin =
        h.version == MpegVersion::kMpeg1 ? (p[at] << 1) | (p[at + 1] >> 7) : p[at];
    const auto area = static_cast<std::int64_t>(h.frameBytes - sideEnd);
    const std::int64_t start = mainData_ - mainDataBegin;
    if (mainDataBegin != 0) {
      if (start < 0) {
        frame.pcmBytes = 0;  // libmad has not seen the bytes it needs
      } else {
        // The latest earlier frame whose main data begins at or before `start`.
        const std::size_t f = chain.first + chain.frames.size();
        std::size_t back = 1;
        while (back < kRecent && back < f && areaStarts_[(f - back) % kRecent] > start) ++back;
        frame.reach = static_cast<std::uint16_t>(back);
      }
    }
    areaStarts_[(chain.first + chain.frames.size()) % kRecent] = mainData_;
    mainData_ += area;
  }

  static constexpr std::size_t kRecent = 64;
  ByteWindow window_;
  std::int64_t begin_;
  std::function<std::int64_t()> end_;
  bool started_ = false;
  bool done_ = false;
  std::int64_t pos_ = 0;     // where the next header is looked for (-1: nowhere)
  std::int64_t walked_ = 0;  // bytes before this are walked
  int layer_;
  std::uint32_t sampleRate_;
  std::optional<MpegVersion> version_;  // of the first header of the stream
  std::uint32_t freeBitRate_ = 0;
  std::int64_t mainData_ = 0;  // main data bytes of the frames walked so far
  std::int64_t areaStarts_[kRecent] = {};
};

std::size_t FrameChain::frameAtPcm(std::int64_t pcm) const {
  const auto it =
      std::upper_bound(frames.begin(), frames.end(), pcm,
                       [](std::int64_t v, const ChainFrame& f) { return v < f.pcmStart; });
  return it == frames.begin() ? 0 : static_cast<std::size_t>(it - frames.begin()) - 1;
}

FrameChain walkFrameChain(InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                          std::uint32_t sampleRate) {
  return ChainWalker::Walker(
             file, begin, [end] { return end; }, layer, sampleRate)
      .walk();
}

ChainWalker::ChainWalker(InputFile& file, std::int64_t begin, std::function<std::int64_t()> end,
                         int layer, std::uint32_t sampleRate)
    : walker_(std::make_unique<Walker>(file, begin, std::move(end), layer, sampleRate)) {}
ChainWalker::~ChainWalker() = default;
bool ChainWalker::step(FrameChain& chain) { return walker_->step(chain); }
std::int64_t ChainWalker::position() const { return walker_->position(); }
bool ChainWalker::done() const { return walker_->done(); }

}  // namespace host
