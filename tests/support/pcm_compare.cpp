// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcm_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace mpadec_test {

// Measures how far decoded samples stray from a reference over a range that both hold, and turns
// the result into text for a failing test. ComparePcmRange does the counting in one pass,
// ComparePcm runs it over the whole common length, and DescribeDifference formats that result.
// Only DescribeDifference looks at unequal total lengths, so a decode that stops early can still
// compare with no differences.
PcmComparison ComparePcmRange(const std::vector<std::int16_t>& decoded,
                              const std::vector<std::int16_t>& reference, std::size_t begin,
                              std::size_t end) {
  PcmComparison c;
  // Clamping end first and begin second keeps begin <= end, so the length below cannot wrap.
  end = std::min({end, decoded.size(), reference.size()});
  begin = std::min(begin, end);
  c.commonLength = end - begin;
  double squares = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const int d = decoded[i] - reference[i];
    if (d == 0) continue;
    if (c.differing++ == 0) c.firstDifference = i;
    c.maxAbsDifference = std::max(c.maxAbsDifference, std::abs(d));
    // d can reach 65535 either way, and its square overflows a 32-bit int, so the product is
    // formed in double.
    squares += static_cast<double>(d) * d;
  }
  if (squares == 0 || c.commonLength == 0) {
    c.psnr = std::numeric_limits<double>::infinity();
  } else {
    const double mse = squares / static_cast<double>(c.commonLength);
    // A mean squared difference of 1 gives about 90.3 dB.
    c.psnr = 10.0 * std::log10(32767.0 * 32767.0 / mse);
  }
  return c;
}

PcmComparison ComparePcm(const std::vector<std::int16_t>& decoded,
                         const std::vector<std::int16_t>& reference) {
  return ComparePcmRange(decoded, reference, 0, static_cast<std::size_t>(-1));
}

std::string DescribeDifference(const std::vector<std::int16_t>& decoded,
                               const std::vector<std::int16_t>& reference) {
  std::ostringstream s;
  const PcmComparison c = ComparePcm(decoded, reference);
  if (c.differing == 0 && decoded.size() == reference.size()) return "identical";
  s << decoded.size() << " vs " << reference.size() << " samples";
  if (c.differing != 0) {
    s << "; " << c.differing << " differ, first at " << c.firstDifference << " ("
      << decoded[c.firstDifference] << " vs " << reference[c.firstDifference] << "), max "
      << c.maxAbsDifference;
  }
  return s.str();
}

}  // namespace mpadec_test
