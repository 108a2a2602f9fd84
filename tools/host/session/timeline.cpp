// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/timeline.h"

#include <algorithm>

#include "files/plugin_values.h"
#include "session/decode_session.h"

namespace host {
namespace {

constexpr auto kUnitsPerSecond = static_cast<double>(kTimeUnitsPerSecond);

double asDouble(std::int64_t value) { return static_cast<double>(value); }

}  // namespace

Timeline::Timeline(std::int64_t begin, std::int64_t end, std::uint32_t bitRate,
                   const std::optional<InfoFrame>& info)
    : begin_(begin), bitRate_(bitRate) {
  if (!info || !isVariableBitRate(*info)) return;
  const std::uint32_t average = averageBitRate(*info, end - begin);
  if (average != 0) bitRate_ = average;
  // A table of contents is used only when it rises and spans a known duration: a frame count
  // that fits the stream's bytes.
  if (info->toc.size() == 100 && frameCountFits(*info, end - begin) &&
      std::is_sorted(info->toc.begin(), info->toc.end())) {
    tocBytes_ = end - begin;
    if (info->bytes && *info->bytes <= tocBytes_) tocBytes_ = *info->bytes;
    tocDuration_ = static_cast<std::int64_t>(infoSeconds(*info) * kUnitsPerSecond);
    if (tocBytes_ > 0 && tocDuration_ > 0) toc_ = info->toc;
  }
}

std::int64_t Timeline::timeOfOffset(std::int64_t offset) const {
  const std::int64_t relative = std::max<std::int64_t>(offset - begin_, 0);
  if (toc_.empty()) return mediaTimeOfOffset(relative, bitRate_);
  // Where the offset falls among the entries (each 1/256 of the bytes), then linearly between.
  const double x = std::min(asDouble(relative) * 256.0 / asDouble(tocBytes_), 256.0);
  std::size_t i = 0;
  while (i + 1 < toc_.size() && toc_[i + 1] <= x) ++i;
  const double from = toc_[i];
  const double to = i + 1 < toc_.size() ? toc_[i + 1] : 256.0;
  // Bytes before the first entry (which should be 0) play at time 0, not before it.
  const double step = to > from ? std::clamp((x - from) / (to - from), 0.0, 1.0) : 0.0;
  const double percent = asDouble(static_cast<std::int64_t>(i)) + step;
  return static_cast<std::int64_t>(percent / 100.0 * asDouble(tocDuration_));
}

}  // namespace host
