#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# minimal_host_test.sh EXAMPLE PLUGIN HOST WORK_DIR SAMPLE FIXTURE [EMULATOR...]
#
# The C example (examples/minimal_host.c) as a host writer would run it:
#   - SAMPLE (chord.mp3, a layer III stream that opens with an information frame and a LAME
#     tag): the WAV file of mpadec-host's decode, byte for byte, the information frame, the
#     encoder delay and the padding trimmed alike; and more PCM than that when mpadec-host
#     trims only the information frame's one frame of silence (--no-gapless);
#   - FIXTURE.mp2 (layer II): exactly the PCM of FIXTURE.pcm (madplay's);
#   - an existing output is refused and left as it was; input without audio fails and leaves
#     no output.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/header/minimal_host_test.sh EXAMPLE PLUGIN HOST WORK_DIR SAMPLE FIXTURE [EMULATOR...]'
  echo 'Test: runs the C example host on SAMPLE and FIXTURE and compares its PCM (run by CTest).'
  exit 0
fi

example=$1
plugin=$2
host=$3
work=$4
sample=$5
fixture=$6
shift 6
emulator=("$@")

fail() {
  echo "minimal_host_test: $*" >&2
  exit 1
}
run() { "${emulator[@]}" "$@"; }
# bytes FILE OFFSET COUNT: the bytes as hex
bytes() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }
u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' \n'; }
u16() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' \n'; }
# A WAV file as the example writes it: a 44-byte header whose sizes match the file.
check_wav() {
  local size
  size=$(stat -c %s "$1")
  [[ $(bytes "$1" 0 4) == 52494646 && $(bytes "$1" 8 8) == 57415645666d7420 ]] ||
    fail "$1: not a WAV file"
  [[ $(u32 "$1" 4) == $((size - 8)) && $(u32 "$1" 40) == $((size - 44)) ]] ||
    fail "$1: the header's sizes do not match the file's $size bytes"
  ((size > 44)) || fail "$1: no PCM"
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$sample" in.mp3
cp "$fixture.mp2" in.mp2

run "$example" "$plugin" in.mp3 example.wav || fail "the example failed on $sample"
run "$host" decode in.mp3 -o host.wav >/dev/null || fail "mpadec-host failed"
run "$host" decode in.mp3 -o untrimmed.wav --no-gapless >/dev/null || fail "mpadec-host failed"
check_wav example.wav
cmp example.wav host.wav || fail "the WAV file differs from mpadec-host's"
(($(u32 untrimmed.wav 40) > $(u32 example.wav 40))) ||
  fail "$sample has no encoder delay or padding to trim: it does not show the trimming"

run "$example" "$plugin" in.mp2 layer2.wav || fail "the example failed on $fixture.mp2"
check_wav layer2.wav
cmp <(tail -c +45 layer2.wav) "$fixture.pcm" || fail "the layer II PCM differs from madplay's"

# Refusals: an existing output stays as it was; a failure leaves no output.
echo keep >existing.wav
if run "$example" "$plugin" in.mp3 existing.wav 2>/dev/null; then
  fail "an existing output was accepted"
fi
[[ $(cat existing.wav) == keep ]] || fail "an existing output was changed"
head -c 20000 /dev/zero >silence.bin
if run "$example" "$plugin" silence.bin none.wav 2>/dev/null; then
  fail "input without audio was accepted"
fi
[[ ! -e none.wav ]] || fail "a failed run left its output behind"
echo "minimal_host_test: passed"
