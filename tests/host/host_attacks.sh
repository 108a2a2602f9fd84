#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# host_attacks.sh PROGRAM SAMPLE FIXTURE_DIR WORK_DIR [EMULATOR...]
#
# mpadec-host against a careless or hostile file system: one table of cases, each run in a
# directory of its own. After each run the table checks what is on disk, not only what the
# program said: every file that was there before is as it was (inputs, planted links and their
# victims), no file appeared but the run's own outputs, no temporary file is left, the output
# is the older file or a complete, correct one, and the exit status tells the truth.
# With an EMULATOR (cmake/wine-run.sh --prefix DIR) the program is the Windows build; cases
# that Windows has no counterpart for say so in the table. Run by hand, stop the prefix's
# wineserver afterwards (wine-run.sh --prefix DIR --kill).
set -uo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/host/host_attacks.sh PROGRAM SAMPLE FIXTURE_DIR WORK_DIR [EMULATOR...]'
  echo 'Test: mpadec-host against hostile file systems, checking the disk after each case (CTest).'
  exit 0
fi

program=$1
sample=$2
fixtures=$3
work=$4
shift 4
emulator=("$@")
wine=$([[ ${#emulator[@]} -gt 0 ]] && echo 1 || echo 0)
export LC_ALL=C.UTF-8

failures=0
results=()
run() { "${emulator[@]}" "$program" "$@"; }

# Every entry below the current directory: type, name and contents (a link's target).
snapshot() {
  find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort | while read -r type name; do
    case $type in
      f) echo "f $name $(sha256sum <"$name" | cut -c1-16)" ;;
      l) echo "l $name -> $(readlink "$name")" ;;
      *) echo "$type $name" ;;
    esac
  done
}
# The snapshot without the names the run may write (its outputs).
without() {
  local pattern
  pattern=$(printf '%s\n' err "$@" | sed 's/[].[\*^$]/\\&/g; s|^|^[a-z] \\./|; s/$/( |$)/' | paste -sd'|')
  grep -Ev "$pattern"
}
temporaries() { find . -name '.*.partial' | grep -E '\.[a-z0-9]{8}\.partial$'; }

# check NAME STATUS EXPECTED OUTPUT... : the run's status and the disk against the snapshot
# taken by begin; OUTPUT names may differ. Further checks of the case add to $problem.
begin() {
  name=$1
  problem=""
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  cd "$work/$name" || exit 1
}
settle() { before=$(snapshot); }
check() {
  local status=$1 expected=$2
  shift 2
  [[ $status == "$expected" ]] || problem+=" exit status $status, expected $expected;"
  local left
  left=$(temporaries)
  [[ -z $left ]] || problem+=" temporary files left: $left;"
  local changed
  changed=$(diff <(printf '%s' "$before${before:+$'\n'}" | without "$@") <(snapshot | without "$@"))
  [[ -z $changed ]] || problem+=" files touched outside the run's own: $changed;"
  if [[ -z $problem ]]; then
    results+=("ok    $name")
  else
    results+=("FAIL  $name:$problem")
    failures=$((failures + 1))
  fi
  cd "$work" || exit 1
}
same() { cmp -s "$1" "$2" || problem+=" $1 differs from $2;"; }
holds() { [[ $(cat "$1" 2>/dev/null) == "$2" ]] || problem+=" $1 is not the older file;"; }
regular() { [[ -f $1 && ! -L $1 ]] || problem+=" $1 is no regular file;"; }
absent() { [[ ! -e $1 && ! -L $1 ]] || problem+=" $1 exists;"; }
says() { grep -q -- "$2" "$1" || problem+=" no \"$2\" in the messages: $(head -c 300 "$1");"; }
# The program's process decoding FILE (neither the shell's subshell nor, under Wine, the
# emulator's process is the program's).
program_pid() {
  local pid
  for pid in $(pgrep -f -- "$program decode $1"); do
    echo "$pid"
    return
  done
}
# Waits until the run has created its temporary file (the decode is under way).
await_temporary() {
  local i
  for ((i = 0; i < 400; ++i)); do
    [[ -n $(temporaries) ]] && return 0
    sleep 0.025
  done
  return 1
}

rm -rf "${work:?}"
mkdir -p "$work"
cd "$work" || exit 1
# Under Wine the server must be up before a case limits the size of files: one started inside
# that limit could not save the prefix's registry. (CTest's fixture stops it.)
if [[ $wine == 1 ]]; then "${emulator[@]}" --init >/dev/null 2>&1 || true; fi
run decode "$sample" -o ref.wav >/dev/null 2>&1 || { echo "host_attacks: reference decode failed" >&2; exit 1; }
# A long stream (20 minutes), so that a decode is still running when a signal comes.
for ((i = 0; i < 400; ++i)); do cat "$sample"; done >long.mp3
for ((i = 0; i < 100; ++i)); do cat "$fixtures/lame-vbr-44k.mp3"; done >other.mp3

# --- The input, named as a temporary file ---
begin input-named-as-temporary
cp "$sample" s.partial
settle
run decode s.partial -o s >/dev/null 2>&1
check $? 0 s
begin batch-input-named-as-temporary
mkdir b && cp "$sample" b/a.mp3 && cp "$sample" b/a.wav.partial
settle
run decode b/a.mp3 b/a.wav.partial -d b -j 2 >/dev/null 2>&1
status=$?
same b/a.wav ../ref.wav
same b/a.wav.wav ../ref.wav
check $status 0 b/a.wav b/a.wav.wav

# --- Planted links, for every file written ---
begin symlink-at-temporary-name
echo victim >victim.txt && ln -s victim.txt o.wav.partial
settle
run decode "$sample" -o o.wav >/dev/null 2>&1
status=$?
regular o.wav && same o.wav ../ref.wav
check $status 0 o.wav
begin symlink-as-output
echo victim >victim.txt && ln -s victim.txt o.wav
settle
run decode "$sample" -o o.wav >/dev/null 2>&1
status=$?
regular o.wav && same o.wav ../ref.wav
check $status 0 o.wav
begin hard-link-as-output
echo victim >victim.txt && ln victim.txt o.wav
settle
run decode "$sample" -o o.wav >/dev/null 2>&1
status=$?
same o.wav ../ref.wav
check $status 0 o.wav
begin symlink-as-log
echo victim >victim.txt && ln -s victim.txt o.csv
settle
run decode "$sample" -o o.wav --log o.csv >/dev/null 2>&1
status=$?
regular o.csv && [[ $(head -n 1 o.csv | tr -d '\r') == timestamp,duration,bytes ]] || problem+=" o.csv is no log;"
check $status 0 o.wav o.csv
begin log-is-hard-link-of-input
cp "$sample" in.mp3 && ln in.mp3 o.csv
settle
run decode in.mp3 -o o.wav --log o.csv >/dev/null 2>err
status=$?
says err "the input is also named as an output"
check $status 2
begin output-is-symlink-to-input
cp "$sample" in.mp3 && ln -s in.mp3 o.wav
settle
run decode in.mp3 -o o.wav >/dev/null 2>err
check $? 2
begin batch-output-is-another-input
mkdir out && cp "$sample" out/a.wav && ln out/a.wav c.mp3 && cp "$sample" a.mp3
settle
run decode a.mp3 c.mp3 -d out -j 2 >/dev/null 2>err
status=$?
# (Windows prints the path with the separator of OUTDIR's own name.)
says err "out[/\\]a.wav: the input is also named as an output"
same out/c.wav ../ref.wav
check $status 2 out/c.wav

# --- The log named as the output ---
begin log-named-as-output
echo old >out.wav
settle
run decode "$sample" -o out.wav --log ./out.wav >/dev/null 2>err
status=$?
holds out.wav old
says err "the log and the output are one file"
check $status 2
if [[ $wine == 1 ]]; then
  begin log-named-as-output-in-other-case
  echo old >out.wav
  settle
  run decode "$sample" -o out.wav --log ./OUT.WAV >/dev/null 2>err
  status=$?
  holds out.wav old
  check $status 2
fi

# --- Case-only name clashes: one file on Windows, two elsewhere ---
begin case-only-name-clash
cp "$sample" Song.mp3 && cp "$fixtures/lame-vbr-44k.mp3" song.mp2
settle
run decode Song.mp3 song.mp2 -d out -j 2 >/dev/null 2>err
status=$?
if [[ $wine == 1 ]]; then
  says err "would both be decoded to"
  check $status 1
else
  same out/Song.wav ../ref.wav
  check $status 0 out out/Song.wav out/song.wav
fi

# --- Two writers racing for one output ---
# Each must exit 0 only if the output holds its own complete file. Natively both are held at
# their logs (named pipes) until both have begun, so they overlap for certain; under Wine they
# start together on long streams.
begin two-writers
cp ../long.mp3 a.mp3 && cp ../other.mp3 b.mp3
run decode a.mp3 -o ref-a.wav >/dev/null 2>&1 && run decode b.mp3 -o ref-b.wav >/dev/null 2>&1
settle
if [[ $wine == 1 ]]; then
  run decode a.mp3 -o same.wav >/dev/null 2>err-a &
  pa=$!
  run decode b.mp3 -o same.wav >/dev/null 2>err-b &
  pb=$!
else
  mkfifo log-a log-b
  settle
  run decode a.mp3 -o same.wav --log log-a >/dev/null 2>err-a &
  pa=$!
  run decode b.mp3 -o same.wav --log log-b >/dev/null 2>err-b &
  pb=$!
  for ((i = 0; i < 400 && $(temporaries | wc -l) < 2; ++i)); do sleep 0.025; done
  cat log-a >/dev/null &
  cat log-b >/dev/null &
fi
wait $pa
sa=$?
wait $pb
sb=$?
wait
if [[ $sa == 0 && $sb == 0 ]]; then
  # Only possible when one run began after the other had finished.
  cmp -s same.wav ref-a.wav || cmp -s same.wav ref-b.wav || problem+=" same.wav is neither run's;"
  [[ $wine == 1 ]] || problem+=" both runs exited 0;"
elif [[ $sa == 0 ]]; then
  same same.wav ref-a.wav
  says err-b "another program"
elif [[ $sb == 0 ]]; then
  same same.wav ref-b.wav
  says err-a "another program"
else
  problem+=" neither run succeeded ($sa, $sb);"
fi
name+=" (exit $sa and $sb)"
check 0 0 same.wav err-a err-b

# --- Signals: the temporary file goes, the older output stays ---
# Every signal whose default ends the program: it cleans up, then ends by that signal (what
# the shell sees as "killed by signal N"), cores disabled for the signals that dump one.
if [[ $wine == 1 ]]; then
  signals=(INT)  # Ctrl-C; Wine hands SIGTERM and SIGHUP to no handler of the program
else
  signals=(INT TERM HUP QUIT USR1 USR2 ALRM XCPU XFSZ VTALRM PROF ABRT RTMIN)
  # A sanitizer's handler has SIGSEGV (to report a fault), and the program leaves it so.
  grep -qa __asan_init "$program" || signals+=(SEGV)
fi
# The launcher reports how the program ended: "signal N" or "exit N".
reporting() {
  # (Not perl's system, which has the child ignore SIGINT and SIGQUIT.)
  # (Its own command line renamed, so that program_pid finds the program, not it.)
  perl -e '$0 = "reporting"; my $pid = fork() // exit 99; if ($pid == 0) { exec @ARGV or exit 99 }
    waitpid($pid, 0); my $s = $?;
    print(($s & 127) ? "signal " . ($s & 127) : "exit " . ($s >> 8));' -- "$@"
}
for signal in "${signals[@]}"; do
  begin "signal-$signal"
  echo old >o.wav
  if [[ $wine == 1 ]]; then
    # Nothing holds the run back here, and Wine hands the signal on through a thread of its own,
    # which a loaded machine may start late: one worker on an 80-minute stream outlasts it.
    cat ../long.mp3 ../long.mp3 ../long.mp3 ../long.mp3 >in.mp3
  else
    cp ../long.mp3 in.mp3
    mkfifo log
  fi
  settle
  set -m
  if [[ $wine == 1 ]]; then
    run decode "$PWD/in.mp3" -o o.wav -j 1 >/dev/null 2>&1 &
  else
    (
      ulimit -c 0
      reporting "$program" decode "$PWD/in.mp3" -o o.wav --log log >ended 2>/dev/null
    ) &
  fi
  launcher=$!
  set +m
  if await_temporary; then
    kill -"$signal" "$(program_pid "$PWD/in.mp3")"
  else
    problem+=" no temporary file while decoding;"
    kill "$launcher"
  fi
  wait "$launcher"
  status=$?
  holds o.wav old
  if [[ $wine == 1 ]]; then
    check $status $((128 + $(kill -l "$signal")))
  else
    [[ $(cat ended) == "signal $(kill -l "$signal")" ]] ||
      problem+=" ended by \"$(cat ended)\", not by the signal;"
    check $status 0 ended log
  fi
done
# A file size limit that the program meets itself (SIGXFSZ at its default): the write fails,
# and the run fails as on a full disk, leaving no temporary file.
if [[ $wine == 0 ]]; then
  begin file-size-limit-signal
  echo old >o.wav
  settle
  (
    ulimit -c 0
    ulimit -f 64
    run decode ../long.mp3 -o o.wav
  ) >/dev/null 2>err
  status=$?
  holds o.wav old
  says err "File too large"
  check $status 2
fi

# --- Outputs that cannot seek, or cannot be written ---
begin named-pipe-as-output
mkfifo f
settle
cat f >got.wav &
reader=$!
run decode "$sample" -o f >/dev/null 2>&1
status=$?
wait $reader
[[ $(od -An -tx1 -j4 -N4 got.wav | tr -d ' ') == ffffffff && $(od -An -tx1 -j40 -N4 got.wav | tr -d ' ') == ffffffff ]] ||
  problem+=" the header on the pipe does not give unknown sizes;"
cmp -s <(tail -c +45 got.wav) <(tail -c +45 ../ref.wav) || problem+=" the PCM on the pipe differs;"
check $status 0 got.wav
if [[ $wine == 0 ]]; then
  begin dev-stdout-as-output
  settle
  run decode "$sample" -o /dev/stdout 2>/dev/null | cat >got.wav
  status=$?
  [[ $(od -An -tx1 -j4 -N4 got.wav | tr -d ' ') == ffffffff ]] || problem+=" no streaming header;"
  cmp -s <(tail -c +45 got.wav) <(tail -c +45 ../ref.wav) || problem+=" the PCM differs;"
  check $status 0 got.wav
fi
begin full-device-as-output
settle
run decode "$sample" -o /dev/full >/dev/null 2>err
status=$?
says err "No space left on device"
check $status 2
begin full-file-system
# A file size limit stands in for a full file system: the temporary file's writes fail.
echo old >o.wav
settle
(
  trap '' XFSZ
  ulimit -f 64
  run decode ../long.mp3 -o o.wav
) >/dev/null 2>err
status=$?
holds o.wav old
check $status 2
begin full-standard-output
settle
statuses=""
run info >/dev/full 2>/dev/null
statuses+="$? "
run --help >/dev/full 2>/dev/null
statuses+="$? "
run probe "$sample" "$sample" >/dev/full 2>/dev/null
statuses+="$? "
run probe --json "$sample" "$sample" >/dev/full 2>/dev/null
statuses+="$? "
run decode "$sample" -o - >/dev/full 2>/dev/null
statuses+="$?"
[[ $statuses == "2 2 2 2 2" ]] || problem+=" exit statuses $statuses;"
check 0 0
begin closed-standard-output
settle
run info >&- 2>/dev/null
s1=$?
run decode "$sample" -o o.wav >&- 2>/dev/null
s2=$?
[[ $s1 == 2 ]] || problem+=" info exited $s1;"
if [[ $wine == 1 ]]; then
  # Wine hands the program a handle of its own for a closed descriptor: the summary cannot be
  # written, which fails the run only after the output is in place.
  check "$s2" 2 o.wav
else
  check "$s2" 2
fi

# --- What the output keeps, and names ---
if [[ $wine == 0 ]]; then
  begin permissions-kept
  echo old >p.wav && chmod 600 p.wav
  settle
  run decode "$sample" -o p.wav >/dev/null 2>&1
  status=$?
  [[ $(stat -c %a p.wav) == 600 ]] || problem+=" p.wav has mode $(stat -c %a p.wav);"
  check $status 0 p.wav
fi
begin name-of-255-bytes
long=$(printf 'n%.0s' {1..251}).wav
settle
run decode "$sample" -o "$long" >/dev/null 2>&1
status=$?
same "$long" ../ref.wav
check $status 0 "$long"

# --- Bounds on what input can make the host hold ---
if [[ $wine == 0 ]]; then
  # probe needs the whole stream (its duration, the tags at its end): it keeps the bound.
  begin standard-input-limit
  settle
  head -c $(((1 << 30) + 1)) /dev/zero | run probe - >/dev/null 2>err
  status=$?
  says err "more than 1 GiB"
  check $status 2
  # A device named as the input is a stream like any other: searched, not taken for empty.
  for device in /dev/zero /dev/urandom; do
    begin "device-input-${device#/dev/}"
    settle
    run decode "$device" -o o.wav >/dev/null 2>err
    status=$?
    says err "no MPEG audio found"
    check $status 2
  done
fi
begin id3v2-tag-limit
for ((i = 0; i < 64; ++i)); do printf 'ID3\3\0\0\0\0\0\0'; done >64.mp3
cat "$sample" >>64.mp3
{ printf 'ID3\3\0\0\0\0\0\0'; cat 64.mp3; } >65.mp3
settle
run decode 64.mp3 -o 64.wav >/dev/null 2>&1
s64=$?
run decode 65.mp3 -o 65.wav >/dev/null 2>err
s65=$?
[[ $s64 == 0 ]] || problem+=" 64 tags: exit status $s64;"
says err "more than 64 ID3v2 tags"
check $s65 2 64.wav
begin wav-too-long
# 2^20 frames of MPEG-2 layer II at 8 kbit/s (48 bytes each): 4.8 GB of PCM from 50 MB.
printf '\xff\xf5\x14\x00' >long.mp2 && head -c 44 /dev/zero >>long.mp2
for ((i = 0; i < 20; ++i)); do cat long.mp2 long.mp2 >twice && mv twice long.mp2; done
settle
run decode long.mp2 -o o.wav >/dev/null 2>err
status=$?
says err "too long for a WAV file"
check $status 2

printf '%s\n' "${results[@]}"
if [[ $failures -ne 0 ]]; then
  echo "host_attacks: $failures case(s) failed" >&2
  exit 1
fi
rm -rf "${work:?}"
echo "host_attacks: all ${#results[@]} cases passed"
