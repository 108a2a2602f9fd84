// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "output/text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace host {
namespace {

// Columns a code point takes on a terminal: 2 for the wide East Asian ranges and emoji.
std::size_t columnsOf(long c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The characters of (valid UTF-8) `text`, each with the columns it takes.
std::vector<std::pair<std::string, std::size_t>> characters(const std::string& text) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    // nextCodePoint() sets size to the bytes the character takes, which moves the loop on. A
    // negative result is no code point and counts as one column.
    const long c = nextCodePoint(text, at, size);
    out.emplace_back(text.substr(at, size), c < 0 ? 1 : columnsOf(c));
    at += size;
  }
  return out;
}

std::size_t columnsOf(const std::string& text) {
  std::size_t n = 0;
  for (const auto& c : characters(text)) n += c.second;
  return n;
}

// `text` in at most `columns`, its middle replaced by "...".
std::string shortened(const std::string& text, std::size_t columns) {
  if (columnsOf(text) <= columns) return text;
  // Not even the three dots fit, so as many dots as there are columns stand in for the text.
  if (columns < 3) return std::string(columns, '.');
  const auto chars = characters(text);
  // The head gets up to half the room and the tail whatever is left. "abcdefghijkl" in 10 columns
  // has room for 7: the head takes "abc", the tail "ijkl", giving "abc...ijkl".
  const std::size_t room = columns - 3;
  std::string head;
  std::size_t used = 0;
  std::size_t i = 0;
  for (; i < chars.size() && used + chars[i].second <= room / 2; ++i) {
    head += chars[i].first;
    used += chars[i].second;
  }
  std::string tail;
  // Stopping at i keeps a character from appearing in both parts. Whole characters are moved, so a
  // wide one that does not fit leaves a column unused and is never split.
  for (std::size_t j = chars.size(); j > i && used + chars[j - 1].second <= room; --j) {
    tail.insert(0, chars[j - 1].first);
    used += chars[j - 1].second;
  }
  return head + "..." + tail;
}

// "1:05", "1:02:03".
std::string clockText(double seconds) {
  // Rounding comes before the split into units, so 3599.6 seconds become 3600 and show as
  // "1:00:00", not "59:60". Zero and negative times show as "0:00".
  const long total = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof(buffer), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(buffer, sizeof(buffer), "%ld:%02ld", total / 60, total % 60);
  }
  return buffer;
}

}  // namespace

std::string progressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double audioSeconds, double elapsed, std::size_t columns) {
  // A total of 0 or less counts as complete, and more bytes than the total still show as 100%.
  const double fraction =
      total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
  std::string facts = formatted("%.0f%%", 100.0 * fraction) + ", " +
                      formatted("%.1f", audioSeconds) + " s of audio, " + clockText(elapsed) +
                      " elapsed";
  // Assumes the rest goes at the average speed so far: 30 seconds at 25% leave 30 * 0.75 / 0.25 =
  // 90, shown as "1:30 left". At 0 this would divide by zero, and at 1 nothing is left to tell.
  if (fraction > 0 && fraction < 1)
    facts += ", " + clockText(elapsed * (1 - fraction) / fraction) + " left";
  // One column stays free: a line that fills the terminal makes some wrap.
  const std::size_t room = columns > 1 ? columns - 1 : 1;
  const std::size_t factColumns = columnsOf(facts);
  // The 2 is for ": " and the 8 is the least room worth giving a label; with less, the label is
  // dropped and the facts alone are shortened. This also keeps the unsigned subtraction below from
  // wrapping. With 79 columns of room and 50 of facts, the label gets 27.
  if (factColumns + 2 + 8 > room) return shortened(facts, room);
  return shortened(label, room - factColumns - 2) + ": " + facts;
}

std::size_t terminalColumns() {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
    // Both edges are inclusive, so a window from 0 to 79 is 80 wide. The visible window counts
    // here, not the screen buffer, which can be wider.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return static_cast<std::size_t>(width);
  }
#else
  struct winsize size {};
  // A terminal may answer with a width of 0 when it has none set, so that falls through to
  // COLUMNS.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  const char* env = std::getenv("COLUMNS");
  if (env != nullptr) {
    // Text that is no number converts to 0 and is rejected by the range check, like any value
    // outside 1 to 9999.
    const long width = std::strtol(env, nullptr, 10);
    if (width > 0 && width < 10000) return static_cast<std::size_t>(width);
  }
  return 80;
}

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::string label, std::size_t columns)
    : out_(out),
      enabled_(enabled),
      label_(std::move(label)),
      columns_(columns),
      start_(Clock::now()),
      lastDraw_(start_) {}

void ProgressLine::update(std::int64_t done, std::int64_t total, double audioSeconds) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // A decode that ends within this time never shows a line, so short runs do not flicker.
  if (now - start_ < std::chrono::milliseconds(500)) return;
  // A drawnWidth_ of 0 means nothing is on the screen, so the first drawing does not wait for the
  // redraw interval.
  if (drawnWidth_ != 0 && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const std::string line = progressText(label_, done, total, audioSeconds, elapsed,
                                        columns_ != 0 ? columns_ : terminalColumns());
  const std::size_t width = columnsOf(line);
  std::string padded = line;
  // Spaces cover what remains of a longer previous line: after 70 columns, a line of 66 gets 4.
  // The width is in columns, not bytes, as label characters can take several bytes.
  if (width < drawnWidth_) padded.append(drawnWidth_ - width, ' ');
  // The carriage return without a newline makes each drawing start over on the same row.
  out_ << '\r' << padded << std::flush;
  drawnWidth_ = width;
}

void ProgressLine::finish() {
  if (!enabled_ || drawnWidth_ == 0) return;
  // Blanks the drawn columns and returns to the start of the row, so that later output begins on a
  // clean line. Resetting the width makes a second call do nothing.
  out_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
  drawnWidth_ = 0;
}

}  // namespace host
