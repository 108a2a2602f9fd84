#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# host_plugin_location.sh PROGRAM PLUGIN WORK_DIR [EMULATOR...]
#
# Where mpadec-host finds its plug-in, with copies of the real program and plug-in (under Wine
# too):
#   - beside the program, in a directory named beyond ASCII ("音楽"), without --plugin;
#   - --plugin naming a library in such a directory ("Zoë"; on Windows as a drive path), and the
#     name printed as it is when the library is missing;
#   - a file that is no library: the system's reason, with no unfilled placeholder ("%1");
#   - Linux: the installed layout, <prefix>/bin/mpadec-host and <prefix>/lib/mpadec/libmpadec.so,
#     without --plugin, and, with no plug-in anywhere, an error naming every path tried.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/host/host_plugin_location.sh PROGRAM PLUGIN WORK_DIR [EMULATOR...]'
  echo 'Test: where mpadec-host finds its plug-in (run by CTest).'
  exit 0
fi

program=$1
plugin=$2
work=$3
shift 3
emulator=("$@")
export LC_ALL=C.UTF-8

fail() {
  echo "host_plugin_location: $*" >&2
  exit 1
}
# run PROGRAM ARGS...: the program's stdout and stderr in run.out, its exit status in $status.
run() {
  status=0
  "${emulator[@]}" "$@" >run.out 2>&1 || status=$?
}
# The form a Windows user types: Wine's Z: drive is the Unix root.
native_path() {
  if ((${#emulator[@]} != 0)); then
    local p=${1//\//\\}
    echo "Z:$p"
  else
    echo "$1"
  fi
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
program_name=$(basename "$program")
plugin_name=$(basename "$plugin")

# Beside the program, in a directory named beyond ASCII.
music="$work/音楽"
mkdir -p "$music"
cp "$program" "$plugin" "$music/"
run "$music/$program_name" info
[[ $status -eq 0 ]] || fail "a program in \"$music\" does not find the plug-in beside it: $(cat run.out)"
grep -qF "音楽" run.out && grep -q "MP3 File Decoder" run.out ||
  fail "info from \"$music\": $(cat run.out)"

# --plugin with a name beyond ASCII.
zoe="$work/Zoë"
mkdir -p "$zoe"
cp "$plugin" "$zoe/"
run "$program" --plugin "$(native_path "$zoe/$plugin_name")" info
[[ $status -eq 0 ]] || fail "--plugin in \"$zoe\" fails: $(cat run.out)"
grep -qF "Zoë" run.out && grep -q "MP3 File Decoder" run.out || fail "info from \"$zoe\": $(cat run.out)"
run "$program" --plugin "$(native_path "$zoe/missing-$plugin_name")" info
[[ $status -eq 2 ]] || fail "a missing plug-in: exit status $status, expected 2"
grep -qF "Zoë" run.out && grep -q "cannot load the plug-in" run.out ||
  fail "a missing plug-in in \"$zoe\": $(cat run.out)"

# A file that is no library.
printf 'not a library\n' >"$zoe/text-$plugin_name"
run "$program" --plugin "$(native_path "$zoe/text-$plugin_name")" info
[[ $status -eq 2 ]] || fail "a text file as the plug-in: exit status $status, expected 2"
grep -q "cannot load the plug-in: ." run.out || fail "a text file as the plug-in: $(cat run.out)"
! grep -q '%' run.out || fail "a placeholder is left in the reason: $(cat run.out)"

if ((${#emulator[@]} == 0)); then
  # The installed layout.
  prefix="$work/prefix"
  mkdir -p "$prefix/bin" "$prefix/lib/mpadec"
  cp "$program" "$prefix/bin/"
  cp "$plugin" "$prefix/lib/mpadec/libmpadec.so"
  run "$prefix/bin/$program_name" info
  [[ $status -eq 0 ]] || fail "the installed program does not find lib/mpadec: $(cat run.out)"
  grep -qF "plug-in $prefix/lib/mpadec/libmpadec.so" run.out || fail "installed: $(cat run.out)"

  # No plug-in anywhere: every path tried is named.
  lone="$work/lone"
  mkdir -p "$lone/bin"
  cp "$program" "$lone/bin/"
  run "$lone/bin/$program_name" info
  [[ $status -eq 2 ]] || fail "no plug-in: exit status $status, expected 2"
  for tried in "$lone/bin/libmpadec.so" "$lone/lib/mpadec/libmpadec.so"; do
    grep -qF "$tried (" run.out || fail "no plug-in: the error does not name $tried: $(cat run.out)"
  done
  [[ $(wc -l <run.out) -eq 1 ]] || fail "no plug-in: more than one line: $(cat run.out)"
fi
echo "host_plugin_location: all checks passed"
