// SPDX-License-Identifier: GPL-2.0-or-later
// Integers as files store them: little- and big-endian, read from bytes the caller holds.
#ifndef MPADEC_HOST_BYTE_ORDER_H
#define MPADEC_HOST_BYTE_ORDER_H

#include <cstdint>

namespace host {

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace host

#endif  // MPADEC_HOST_BYTE_ORDER_H
