#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# host_streams.sh PROGRAM SAMPLE FIXTURE_DIR BIG_STREAM WORK_DIR [EMULATOR...]
#
# mpadec-host on inputs that cannot seek, which it decodes as they arrive. One table: each
# stream through each kind of input (a pipe to "-", a FIFO, process substitution, /dev/stdin
# from a pipe, a socket) must give the bytes, the log, the messages and the exit status of the
# same stream decoded from a file. Then the two bounds of decoding as it arrives: a writer
# that sends the sample at 4x real time in 8 KiB pieces gets its first PCM byte back within
# 0.5 s (the whole stream takes 0.75 s to send), and a stream larger than 64 MiB decodes
# through a pipe with a peak of under 64 MB. Under Wine only the pipe cases run.
set -uo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/host/host_streams.sh PROGRAM SAMPLE FIXTURE_DIR BIG_STREAM WORK_DIR [EMULATOR...]'
  echo 'Test: mpadec-host on inputs that cannot seek against the same streams as files (CTest).'
  exit 0
fi

program=$1
sample=$2
fixtures=$3
big=$4
work=$5
shift 5
emulator=("$@")
wine=$([[ ${#emulator[@]} -gt 0 ]] && echo 1 || echo 0)
export LC_ALL=C.UTF-8

failures=0
run() { "${emulator[@]}" "$program" "$@"; }
fail() {
  echo "FAIL  $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# Feeds FILE to the program as KIND; the program's arguments follow, "@" standing for the
# input's name.
through() {
  local kind=$1 file=$2
  shift 2
  local args=()
  case $kind in
    pipe)
      for a in "$@"; do [[ $a == @ ]] && args+=(-) || args+=("$a"); done
      cat "$file" | run "${args[@]}"
      ;;
    fifo)
      rm -f in.fifo && mkfifo in.fifo
      for a in "$@"; do [[ $a == @ ]] && args+=(in.fifo) || args+=("$a"); done
      cat "$file" >in.fifo &
      run "${args[@]}"
      local status=$?
      wait
      return $status
      ;;
    devstdin)
      for a in "$@"; do [[ $a == @ ]] && args+=(/dev/stdin) || args+=("$a"); done
      cat "$file" | run "${args[@]}"
      ;;
    socket)
      for a in "$@"; do [[ $a == @ ]] && args+=(-) || args+=("$a"); done
      # Standard input a socket: one end of a socket pair, the other written and shut down.
      perl -MSocket -e '
        socketpair(my $a, my $b, AF_UNIX, SOCK_STREAM, 0) or die "socketpair: $!";
        my $file = shift @ARGV;
        my $pid = fork() // die "fork: $!";
        if ($pid == 0) { close $a; open(STDIN, "<&", $b) or die; close $b; exec @ARGV or die }
        close $b;
        $SIG{PIPE} = "IGNORE";
        open(my $in, "<", $file) or die; binmode $in; binmode $a;
        local $/; my $bytes = <$in>;
        for (my $at = 0; $at < length $bytes;) {
          my $n = syswrite($a, $bytes, 65536, $at); last unless defined $n; $at += $n;
        }
        shutdown($a, 1);
        waitpid($pid, 0); exit($? >> 8);' "$file" "${emulator[@]}" "$program" "${args[@]}"
      ;;
  esac
}

# The process substitution needs the name in the command itself.
substituted() {
  local file=$1
  shift
  local args=()
  for a in "$@"; do [[ $a == @ ]] && args+=(SUBST) || args+=("$a"); done
  local i
  for i in "${!args[@]}"; do
    if [[ ${args[$i]} == SUBST ]]; then
      run "${args[@]:0:$i}" <(cat "$file") "${args[@]:$((i + 1))}"
      return
    fi
  done
}

kinds=(pipe)
[[ $wine == 0 ]] && kinds+=(fifo substitution devstdin socket)

# A stream with junk and a cut frame, for the damage report.
head -c 30000 "$sample" >damaged.mp3
head -c 3000 /dev/zero | tr '\0' '\377' >>damaged.mp3
tail -c +30001 "$sample" | head -c 15000 >>damaged.mp3

streams=("$sample" "$fixtures/lame-vbr-44k.mp3" "$fixtures/ape-id3v1-end.mp3"
  "$fixtures/riff-mp3.wav" "$fixtures/id3v23-apic.mp3" damaged.mp3)
# name | options
cases=(
  "wav|-o @OUT"
  "raw-log|-o @OUT --raw --log @LOG --chunk 1000"
  "range|-o @OUT --raw --start 0.5 --end 1.25"
  "jobs|-o @OUT --raw -j 4 --chunk 333"
  "no-gapless|-o @OUT --no-gapless --chunk 1"
  "strict|-o @OUT --strict"
)
for stream in "${streams[@]}"; do
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    read -ra options <<<"${entry#*|}"
    ref=()
    for o in "${options[@]}"; do
      o=${o/@OUT/ref.out}
      ref+=("${o/@LOG/ref.log}")
    done
    rm -f ref.out ref.log
    run decode "$stream" "${ref[@]}" >/dev/null 2>ref.err
    ref_status=$?
    sed -i "s|$stream|INPUT|g; /^decoded /d" ref.err
    for kind in "${kinds[@]}"; do
      # Every kind is one path in the program: the other kinds take the first two cases.
      [[ $kind != pipe && $name != wav && $name != raw-log ]] && continue
      got=()
      for o in "${options[@]}"; do
        o=${o/@OUT/got.out}
        got+=("${o/@LOG/got.log}")
      done
      rm -f got.out got.log
      if [[ $kind == substitution ]]; then
        substituted "$stream" decode @ "${got[@]}" >/dev/null 2>got.err
      else
        through "$kind" "$stream" decode @ "${got[@]}" >/dev/null 2>got.err
      fi
      status=$?
      sed -i -E "s#(standard input|in\.fifo|/dev/stdin|/dev/fd/[0-9]+|/proc/self/fd/[0-9]+)#INPUT#g; /^decoded /d" got.err
      what="$(basename "$stream") $name $kind"
      [[ $status == "$ref_status" ]] || fail "$what: exit status $status, from a file $ref_status"
      cmp -s ref.err got.err || fail "$what: messages differ: $(diff ref.err got.err | head -5)"
      if [[ -e ref.out || -e got.out ]]; then
        cmp -s ref.out got.out || fail "$what: the output differs from the file's"
      fi
      if [[ -e ref.log || -e got.log ]]; then
        cmp -s ref.log got.log || fail "$what: the log differs from the file's"
      fi
    done
  done
done

# The first PCM byte from a writer at 4x real time (128 kbit/s: 8 KiB every 0.128 s). (Not
# under Wine, whose start alone takes longer than the stream.)
if [[ $wine == 0 ]]; then
  split -b 8192 -d "$sample" piece.
  start=$(date +%s%N)
  {
    for p in piece.*; do
      cat "$p"
      sleep 0.128
    done
  } | run decode - -o - --raw 2>/dev/null | {
    head -c 1 >/dev/null
    date +%s%N >first
    cat >/dev/null
  }
  first_ms=$((($(cat first) - start) / 1000000))
  echo "first PCM byte after $first_ms ms"
  ((first_ms < 500)) || fail "the first PCM byte came after $first_ms ms (the stream takes 750)"
fi

# A stream larger than the memory bound, through a pipe: the peak stays under 64 MB.
if [[ $wine == 0 ]]; then
  copies=$(((80 << 20) / $(stat -c %s "$big") + 1))
  # One writer for all the copies (a process per copy would take most of the test's time).
  perl -e 'open(my $in, "<", $ARGV[0]) or die; binmode $in; local $/; my $bytes = <$in>;
    binmode STDOUT; print $bytes for 1 .. $ARGV[1]' "$big" "$copies" |
    (
      echo $BASHPID >host.pid
      exec "$program" decode - -o - --raw -q
    ) | cat >/dev/null &
  while [[ ! -s host.pid ]]; do sleep 0.05; done
  pid=$(cat host.pid)
  peak=0
  while [[ -e /proc/$pid ]]; do
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    [[ -n $hwm ]] && peak=$hwm
    sleep 0.1
  done
  wait
  echo "peak $peak kB for $((copies * $(stat -c %s "$big") >> 20)) MiB through a pipe"
  ((peak > 0 && peak < 64000)) || fail "the peak was $peak kB"
fi

if ((failures != 0)); then
  echo "host_streams: $failures case(s) failed"
  exit 1
fi
echo "host_streams: all cases passed"
