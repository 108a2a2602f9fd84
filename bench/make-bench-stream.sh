#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# make-bench-stream.sh KIND SECONDS OUTPUT [LAYER1_ENCODE]: one benchmark input, SECONDS long,
# stereo, without tags or an information frame. make-bench-stream.sh --kinds lists the kinds:
#
#   l3-44k-128k        layer III 44.1 kHz 128 kbit/s joint stereo, long blocks: two slow sine
#                      sweeps mixed with pink noise (fixed seed), encoded whole by lame
#   l3-48k-320k-short  layer III 48 kHz 320 kbit/s joint stereo, mostly short blocks: pink noise
#                      switched on and off 16 times a second (about three granules in four are
#                      short blocks, the rest start and stop windows), by lame
#   l2-48k-256k        layer II 48 kHz 256 kbit/s stereo: the sweeps and noise, by twolame
#   l1-44k-128k        layer I 44.1 kHz 128 kbit/s stereo: the sweeps and noise, by the bench's
#                      own encoder (LAYER1_ENCODE, bench/layer1_encode.cpp; no Debian package
#                      encodes layer I)
#
# sox makes the signals. All but the first are a 60-second encode (SECONDS, if shorter)
# repeated to at least SECONDS: frame after frame, as one stream. The kind names say what
# the bench checks each stream against (bench/stream_facts.py). The build makes each once
# and keeps it in the build tree.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: bench/make-bench-stream.sh KIND SECONDS OUTPUT [LAYER1_ENCODE] | --kinds'
  echo 'Writes one benchmark stream of KIND, SECONDS long, to OUTPUT; --kinds lists the kinds.'
  exit 0
fi
kinds=(l3-44k-128k l3-48k-320k-short l2-48k-256k l1-44k-128k)
if [[ ${1:-} == --kinds ]]; then
  echo "${kinds[*]}"
  exit 0
fi
if [[ $# -lt 3 ]]; then
  echo "usage: make-bench-stream.sh KIND SECONDS OUTPUT [LAYER1_ENCODE] | --kinds" >&2
  exit 1
fi
kind=$1
seconds=$2
out=$3
layer1_encode=${4:-}
tmp="$out.tmp"
piece="$out.piece"
trap 'rm -f "$tmp" "$piece"' EXIT

# The signals, RATE SECONDS FORMAT (wav or raw): signed 16-bit stereo on standard output.
sweeps_and_noise() {
  sox -R -n -r "$1" -c 2 -b 16 -t "$3" - synth "$2" sine 100-8000 sine 300-5000 \
    synth "$2" pinknoise mix gain -3 2>/dev/null
}
noise_bursts() {
  sox -R -n -r "$1" -c 2 -b 16 -t "$3" - synth "$2" pinknoise synth "$2" square amod 16 \
    gain -3 2>/dev/null
}

length=$((seconds < 60 ? seconds : 60))
case $kind in
  l3-44k-128k)
    sweeps_and_noise 44100 "$seconds" wav | lame --silent -t -m j -b 128 - "$tmp"
    mv "$tmp" "$out"
    exit 0 ;;
  l3-48k-320k-short)
    noise_bursts 48000 "$length" wav | lame --silent -t -m j -b 320 - "$piece" ;;
  l2-48k-256k)
    sweeps_and_noise 48000 "$length" raw |
      twolame --quiet -r -s 48000 -N 2 -m s -b 256 - "$piece" ;;
  l1-44k-128k)
    [[ -x $layer1_encode ]] || { echo "make-bench-stream.sh: $kind needs LAYER1_ENCODE" >&2; exit 1; }
    sweeps_and_noise 44100 "$length" raw | "$layer1_encode" 44100 128 >"$piece" ;;
  *)
    echo "make-bench-stream.sh: no stream kind $kind (kinds: ${kinds[*]})" >&2
    exit 1 ;;
esac
: >"$tmp"
for ((made = 0; made < seconds; made += length)); do
  cat "$piece" >>"$tmp"
done
mv "$tmp" "$out"
