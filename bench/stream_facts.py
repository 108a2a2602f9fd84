#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What a benchmark stream holds, from its frame headers and layer III side information.

Usage: stream_facts.py FILE...

Walks the stream frame by frame from its first byte (the bench streams have no tags, no
information frame and no free format) and counts frames by layer, sample rate, bit rate and
channel mode, and for layer III the granule channels by block type (long, start, short, stop;
mixed short blocks counted as short). The bench checks each stream against its kind with it.
"""

import collections
import sys

BIT_RATES = {  # kbit/s by (MPEG-1?, layer), index 1..14
    (True, 1): [32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
BIT_RATES[(False, 3)] = BIT_RATES[(False, 2)]
SAMPLE_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
MODES = ["stereo", "joint stereo", "dual channel", "mono"]
BLOCK_TYPES = ["long", "start", "short", "stop"]


class Bits:
    def __init__(self, data, pos):
        self.data, self.bit = data, pos * 8

    def read(self, n):
        value = 0
        for _ in range(n):
            value = (value << 1) | ((self.data[self.bit >> 3] >> (7 - (self.bit & 7))) & 1)
            self.bit += 1
        return value


def parse_header(data, pos):
    """(version, layer, rate, kbit/s, mode, protected, frame bytes) of the header at pos, or
    None where there is none."""
    if pos + 4 > len(data) or data[pos] != 0xFF or (data[pos + 1] & 0xE0) != 0xE0:
        return None
    b1, b2, b3 = data[pos + 1], data[pos + 2], data[pos + 3]
    version, layer = (b1 >> 3) & 3, 4 - ((b1 >> 1) & 3)
    rate_index, bit_index = (b2 >> 2) & 3, b2 >> 4
    if version == 1 or layer == 4 or rate_index == 3 or bit_index in (0, 15):
        return None
    mpeg1 = version == 3
    rate = SAMPLE_RATES[version][rate_index]
    kbits = BIT_RATES[(mpeg1, layer)][bit_index - 1]
    padding = (b2 >> 1) & 1
    if layer == 1:
        size = (12 * kbits * 1000 // rate + padding) * 4
    else:
        size = (144 if layer == 2 or mpeg1 else 72) * kbits * 1000 // rate + padding
    return version, layer, rate, kbits, b3 >> 6, not (b1 & 1), size


def block_types(data, pos, header):
    """The block type of every granule channel of the layer III frame at pos."""
    version, _, _, _, mode, protected, _ = header
    mpeg1, channels = version == 3, 1 if mode == 3 else 2
    bits = Bits(data, pos + 4 + (2 if protected else 0))
    if mpeg1:
        bits.read(9 + (5 if channels == 1 else 3) + 4 * channels)
    else:
        bits.read(8 + (1 if channels == 1 else 2))
    types = []
    for _ in range(2 if mpeg1 else 1):
        for _ in range(channels):
            bits.read(12 + 9 + 8 + (4 if mpeg1 else 9))
            if bits.read(1):  # window switching
                types.append(bits.read(2))
                bits.read(1 + 10 + 9)  # mixed block flag, table selects, subblock gains
            else:
                types.append(0)
                bits.read(15 + 4 + 3)
            bits.read(3 if mpeg1 else 2)
    return types


def facts(path):
    with open(path, "rb") as f:
        data = f.read()
    formats, blocks = collections.Counter(), collections.Counter()
    pos = 0
    while pos < len(data):
        header = parse_header(data, pos)
        if header is None or pos + header[6] > len(data):
            break
        version, layer, rate, kbits, mode = header[:5]
        formats[(version, layer, rate, kbits, MODES[mode])] += 1
        if layer == 3:
            blocks.update(BLOCK_TYPES[t] for t in block_types(data, pos, header))
        pos += header[6]
    return {"formats": formats, "blocks": blocks, "walked": pos, "size": len(data)}


def describe(result):
    names = {3: "MPEG-1", 2: "MPEG-2", 0: "MPEG-2.5"}
    parts = [f"{n} frames {names[v]} layer {'I' * l} {r} Hz {k} kbit/s {m}"
             for (v, l, r, k, m), n in result["formats"].most_common()]
    total = sum(result["blocks"].values())
    if total:
        parts.append("granule channels: " + ", ".join(
            f"{100 * result['blocks'][t] / total:.1f} % {t}" for t in BLOCK_TYPES
            if result["blocks"][t]))
    if result["walked"] != result["size"]:
        parts.append(f"{result['size'] - result['walked']} bytes after the last whole frame")
    return "; ".join(parts)


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        out = sys.stdout if len(sys.argv) >= 2 else sys.stderr
        print("usage: stream_facts.py FILE...", file=out)
        print(__doc__.split("\n")[0], file=out)
        return 0 if len(sys.argv) >= 2 else 2
    for path in sys.argv[1:]:
        print(f"{path}: {describe(facts(path))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
