// SPDX-License-Identifier: GPL-2.0-or-later
// Media time of the stream's bytes, for the time stamps of pushed chunks and for seeking: from
// the Xing table of contents of a variable-bit-rate stream when it has one, else from its bit
// rate (the average one of a Xing or VBRI header, or the detected one). Time 0 is the first
// byte of the stream, after any tags in front.
#ifndef MPADEC_HOST_TIMELINE_H
#define MPADEC_HOST_TIMELINE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "files/info_frame.h"

namespace host {

class Timeline {
 public:
  // The stream lies in bytes [begin, end) of the file; `bitRate` is 0 when unknown.
  Timeline(std::int64_t begin, std::int64_t end, std::uint32_t bitRate,
           const std::optional<InfoFrame>& info);

  // True when times can be told at all (a bit rate or a table of contents).
  bool known() const { return bitRate_ != 0 || !toc_.empty(); }

  // Media time, in 100-ns units, of the byte at file offset `offset`; kNoTime when unknown.
  std::int64_t timeOfOffset(std::int64_t offset) const;

 private:
  std::int64_t begin_;
  std::uint32_t bitRate_;
  std::vector<std::uint8_t> toc_;
  std::int64_t tocBytes_ = 0;     // bytes the table of contents spans
  std::int64_t tocDuration_ = 0;  // 100-ns units it spans
};

}  // namespace host

#endif  // MPADEC_HOST_TIMELINE_H
