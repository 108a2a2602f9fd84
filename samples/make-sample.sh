#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Makes samples/chord.mp3: three seconds of a two-note chord (A4 on the left, E5 on the right,
# fading in and out), MPEG-1 layer III, 44100 Hz, stereo, 128 kbit/s, made with sox and lame.
# The stream is committed; run this only to change it.
#
# Usage: samples/make-sample.sh [OUTPUT]   (default: chord.mp3 beside this script)
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: samples/make-sample.sh [OUTPUT]'
  echo 'Makes the sample stream (default: samples/chord.mp3) with sox and lame.'
  exit 0
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/chord.mp3}

"$here/../scripts/lib/install-packages.sh" --tag sample sox lame

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A pure synthesis, with no dither (-D) and a fixed seed (-R): the same signal on every run.
sox -R -D -n -r 44100 -c 2 -b 16 "$work/chord.wav" synth 3 sine 440 sine 659.25 \
  fade q 0.2 3 0.5 gain -6
# Constant bit rate, with lame's usual Info frame in front of the audio.
lame --quiet --noreplaygain -b 128 "$work/chord.wav" "$out"
echo "made $out ($(wc -c <"$out") bytes)"
