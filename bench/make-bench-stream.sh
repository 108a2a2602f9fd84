#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# make-bench-stream.sh OUTPUT [SECONDS]: the benchmark's input, a 600-second (or SECONDS) 44.1 kHz
# stereo layer III stream at 128 kbit/s (joint stereo, no Xing/LAME frame), about 9.6 MB for 600
# seconds. sox makes the signal (two slow sine sweeps mixed with pink noise, fixed noise seed) and
# lame encodes it. The build runs this once and keeps the result in the build tree.
set -euo pipefail
out=$1
seconds=${2:-600}
tmp="$out.tmp"
sox -R -n -r 44100 -c 2 -b 16 -t wav - synth "$seconds" sine 100-8000 sine 300-5000 \
  synth "$seconds" pinknoise mix gain -3 2>/dev/null |
  lame --silent -t -m j -b 128 - "$tmp"
mv "$tmp" "$out"
