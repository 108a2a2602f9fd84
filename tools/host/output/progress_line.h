// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line that a decode draws on a terminal's standard error.
#ifndef MPADEC_HOST_PROGRESS_LINE_H
#define MPADEC_HOST_PROGRESS_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace host {

// The progress line's text for `label` with `done` of `total` bytes pushed after `elapsed`
// seconds: the percentage, the audio decoded, the time taken and the time left, shortened to
// fit `columns` (the name in the label loses its middle first).
std::string progressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double audioSeconds, double elapsed, std::size_t columns);
// Columns of the terminal on standard error (COLUMNS, else 80, when the system cannot tell).
std::size_t terminalColumns();

// The progress line on a terminal: shown once decoding has taken half a second, however fast
// it goes, redrawn at most five times a second to the terminal's width, erased by finish().
// Does nothing when not enabled. `columns` 0 asks the terminal at each redraw.
class ProgressLine {
 public:
  ProgressLine(std::ostream& out, bool enabled, std::string label, std::size_t columns = 0);
  void update(std::int64_t done, std::int64_t total, double audioSeconds);
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& out_;
  bool enabled_;
  std::string label_;
  std::size_t columns_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  std::size_t drawnWidth_ = 0;
};

}  // namespace host

#endif  // MPADEC_HOST_PROGRESS_LINE_H
