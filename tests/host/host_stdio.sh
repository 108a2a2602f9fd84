#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# host_stdio.sh PROGRAM SAMPLE WORK_DIR [EMULATOR...]
#
# mpadec-host as a command-line user runs it: standard input and output through pipes and
# redirections, and file names beyond ASCII on the command line (under Wine too).
#   - "decode - -o - --raw" from a pipe to a pipe: the PCM of a file decode, and nothing else on
#     standard output (the summary goes to standard error);
#   - a WAV file to a pipe: RIFF and data sizes 0xFFFFFFFF, the same PCM; redirected to a
#     regular file: the same bytes as a file decode;
#   - standard input redirected from a file that something read partly before: the whole file;
#   - input without audio: exit status 2 and nothing on standard output;
#   - names such as "Björk – Jóga 日本.mp3" for input and output, printed as they are;
#   - "--log -" with "-o FILE": standard output carries the CSV alone;
#   - "-o -" onto a terminal (a pseudo-terminal from script(1), where one can be made): refused
#     with one line, exit status 1;
#   - (not on Windows, whose names allow neither) names with an escape sequence and bytes that
#     are no UTF-8: printed escaped, and probe --json valid JSON that gives the name's bytes.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/host/host_stdio.sh PROGRAM SAMPLE WORK_DIR [EMULATOR...]'
  echo 'Test: mpadec-host through pipes and redirections, with names beyond ASCII (run by CTest).'
  exit 0
fi

program=$1
sample=$2
work=$3
shift 3
emulator=("$@")
export LC_ALL=C.UTF-8

fail() {
  echo "host_stdio: $*" >&2
  exit 1
}
run() { "${emulator[@]}" "$program" "$@"; }
# bytes FILE OFFSET COUNT: the bytes as hex
bytes() { od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$sample" in.mp3
run decode in.mp3 -o file.raw --raw >/dev/null 2>&1 || fail "file decode (raw) failed"
run decode in.mp3 -o file.wav >/dev/null 2>&1 || fail "file decode (WAV) failed"
[[ -s file.raw ]] || fail "file decode gave no PCM"

# Raw PCM from a pipe to a pipe.
cat in.mp3 | run decode - -o - --raw 2>pipe.err | cat >pipe.raw || fail "pipe decode failed"
cmp -s file.raw pipe.raw || fail "raw PCM through pipes differs from the file decode"
grep -q "decoded standard input .* to standard output" pipe.err ||
  fail "no summary on standard error: $(cat pipe.err)"

# WAV to a pipe: sizes unknown; the PCM as in the file.
run decode in.mp3 -o - 2>/dev/null | cat >pipe.wav || fail "WAV to a pipe failed"
[[ $(bytes pipe.wav 0 4) == 52494646 ]] || fail "no RIFF header on the pipe"
[[ $(bytes pipe.wav 4 4) == ffffffff && $(bytes pipe.wav 40 4) == ffffffff ]] ||
  fail "a WAV header on a pipe must give sizes 0xFFFFFFFF"
[[ $(bytes pipe.wav 0 4; bytes pipe.wav 8 32) == $(bytes file.wav 0 4; bytes file.wav 8 32) ]] ||
  fail "the WAV format on the pipe differs from the file's"
cmp -s <(tail -c +45 pipe.wav) <(tail -c +45 file.wav) || fail "the WAV PCM on the pipe differs"

# Standard input redirected from a file read partly before: the file is decoded from its start.
{ read -r -n 1 _ && run decode - -o offset.raw --raw >/dev/null 2>&1; } <in.mp3 ||
  fail "decode of standard input moved into the file failed"
cmp -s offset.raw file.raw || fail "standard input moved into the file: not decoded from its start"

# WAV to standard output redirected to a regular file: the header is filled in.
run decode in.mp3 -o - >redirect.wav 2>/dev/null || fail "WAV to a redirection failed"
cmp -s redirect.wav file.wav || fail "WAV redirected to a file differs from the file decode"

# No audio: failure, and nothing written.
status=0
printf 'this is not MPEG audio\n' | run decode - -o - >none.out 2>none.err || status=$?
[[ $status -eq 2 ]] || fail "input without audio: exit status $status, expected 2"
[[ ! -s none.out ]] || fail "input without audio wrote to standard output"

# Names beyond ASCII.
name='Björk – Jóga 日本'
cp in.mp3 "$name.mp3"
run decode "$name.mp3" -o "$name.wav" >unicode.out 2>&1 || fail "decode of \"$name.mp3\" failed: $(cat unicode.out)"
cmp -s "$name.wav" file.wav || fail "\"$name.wav\" differs from the file decode"
grep -qF "$name.mp3" unicode.out || fail "the summary does not name \"$name.mp3\": $(cat unicode.out)"
run probe "$name.mp3" >probe.out 2>&1 || fail "probe of \"$name.mp3\" failed: $(cat probe.out)"
grep -qF "$name.mp3: MPEG-1 layer III" probe.out || fail "probe output: $(cat probe.out)"
# The log alone on standard output: the same CSV as a log file, and the summary elsewhere.
run decode in.mp3 -o log-file.wav --log log-file.csv >/dev/null 2>&1 || fail "decode with a log failed"
run decode in.mp3 -o log-stdout.wav --log - >log-stdout.csv 2>log-stdout.err ||
  fail "decode with --log - failed"
cmp -s log-file.csv log-stdout.csv || fail "--log - wrote more or other than the CSV: $(head -3 log-stdout.csv)"
grep -q "^decoded in.mp3" log-stdout.err || fail "no summary on standard error: $(cat log-stdout.err)"

# Binary PCM onto a terminal: refused. script(1) gives the program a pseudo-terminal.
if command -v script >/dev/null && script -qec true /dev/null >/dev/null 2>&1; then
  command=$(printf '%q ' "${emulator[@]}" "$program" decode in.mp3 -o -)
  status=0
  script -qec "$command" /dev/null >tty.out 2>&1 </dev/null || status=$?
  [[ $status -eq 1 ]] || fail "-o - onto a terminal: exit status $status, expected 1: $(cat tty.out)"
  grep -q "will not write binary PCM to a terminal" tty.out || fail "no reason given: $(cat tty.out)"
  [[ $(wc -c <tty.out) -lt 300 ]] || fail "-o - onto a terminal wrote $(wc -c <tty.out) bytes"
else
  echo "host_stdio: no pseudo-terminal here, the terminal check is skipped"
fi

# Hostile names, where the system allows them.
if [[ ${#emulator[@]} -eq 0 ]]; then
  hostile=$'evil\e[2J\e]0;title\a\xff.mp3'
  cp in.mp3 "$hostile"
  run decode "$hostile" -o hostile.wav >hostile.out 2>&1 || fail "decode of a hostile name failed"
  run probe "$hostile" "missing-$hostile" >>hostile.out 2>&1 && fail "probe of a missing file succeeded"
  if LC_ALL=C grep -q $'[\x1b\x07\xff]' hostile.out; then
    fail "a name went out raw: $(od -c hostile.out | head)"
  fi
  grep -qF 'evil\x1b[2J\x1b]0;title\x07\xff.mp3' hostile.out || fail "no escaped name: $(cat hostile.out)"
  run probe --json "$hostile" "missing-$hostile" >hostile.json 2>/dev/null && fail "probe --json succeeded"
  expected=$(printf '%s' "$hostile" | od -An -tx1 | tr -d ' \n')
  python3 -c '
import json, sys
objects = json.load(open(sys.argv[1], encoding="utf-8"))
assert len(objects) == 2 and objects[0]["fileBytes"] == sys.argv[2], objects
assert objects[1]["fileBytes"] == "6d697373696e672d" + sys.argv[2] and "error" in objects[1], objects
' hostile.json "$expected" || fail "probe --json of a hostile name: $(cat hostile.json)"
fi
echo "host_stdio: all checks passed"
