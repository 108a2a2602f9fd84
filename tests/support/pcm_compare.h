// SPDX-License-Identifier: GPL-2.0-or-later
// Comparing decoded PCM against a reference over the length the two have in common.
#ifndef MPADEC_TESTS_SUPPORT_PCM_COMPARE_H
#define MPADEC_TESTS_SUPPORT_PCM_COMPARE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mpadec_test {

struct PcmComparison {
  std::size_t commonLength = 0;  // samples compared: the shorter of the two lengths
  int maxAbsDifference = 0;
  std::size_t differing = 0;                                   // samples that differ at all
  std::size_t firstDifference = static_cast<std::size_t>(-1);  // index, or -1 for none
  // 10 log10(32767^2 / mean squared difference), in dB; +infinity when identical (or empty).
  double psnr = 0;
};

PcmComparison ComparePcm(const std::vector<std::int16_t>& decoded,
                         const std::vector<std::int16_t>& reference);

// The samples [begin, end) of both, clamped to the common length.
PcmComparison ComparePcmRange(const std::vector<std::int16_t>& decoded,
                              const std::vector<std::int16_t>& reference, std::size_t begin,
                              std::size_t end);

// "identical" or a one-line account of the first difference, for failure messages.
std::string DescribeDifference(const std::vector<std::int16_t>& decoded,
                               const std::vector<std::int16_t>& reference);

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SUPPORT_PCM_COMPARE_H
