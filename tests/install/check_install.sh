#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_install.sh CMAKE BUILD_DIR BUILT_HOST SAMPLE NOTICES: installs BUILD_DIR into a new
# temporary prefix and checks
#   - the installed files, exactly: the program in bin/, the plug-in in lib/mpadec/, README,
#     the docs/ it links to, the licence (and libmad's notices NOTICES, a ;-list of files, when
#     libmad is built in) in share/doc/mpadec/, the manual page in share/man/man1/, the C header
#     in include/mpadec/ and the example host in share/doc/mpadec/examples/;
#   - that the installed example builds against the installed header alone (with $CC and
#     $CFLAGS, default cc) and decodes SAMPLE through the installed plug-in;
#   - that the installed program, run without --plugin, finds the installed plug-in: `info`
#     lists the decoders, and a decode of SAMPLE gives the bytes of the build tree's program;
#   - with the Python package (PYTHON, PYTHON_PACKAGE_DIR and PYTHON_MODULE set: the
#     interpreter, the package's directory under the prefix, its module's file name): its files
#     in PYTHON_PACKAGE_DIR/mpadec, and that the installed package finds the installed plug-in
#     and reads SAMPLE to the bytes of the build tree's program with --raw;
#   - that the manual page has its sections (NAME to SEE ALSO) and that groff reads it without a
#     warning and finds in it every option that the program and its commands name in --help.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/install/check_install.sh CMAKE BUILD_DIR BUILT_HOST SAMPLE NOTICES'
  echo 'Test: installs BUILD_DIR into a temporary prefix and checks what is there (run by CTest).'
  exit 0
fi

if [[ $# -ne 5 ]]; then
  echo "usage: $0 CMAKE BUILD_DIR BUILT_HOST SAMPLE NOTICES" >&2
  exit 2
fi
cmake=$1
build=$2
built_host=$3
sample=$4
IFS=';' read -r -a notices <<<"$5"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
status=0
fail() {
  echo "check_install: $*" >&2
  status=1
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; exit 1; }

expected=(bin/mpadec-host include/mpadec/mpadec.h lib/mpadec/libmpadec.so
  share/doc/mpadec/LICENSE share/doc/mpadec/README.md share/doc/mpadec/examples/minimal_host.c
  share/man/man1/mpadec-host.1)
for notice in "${notices[@]}"; do
  expected+=("share/doc/mpadec/$(basename "$notice")")
done
# The documents the README links to, beside it.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
while read -r doc; do
  expected+=("share/doc/mpadec/$doc")
done < <(cd "$source_dir" && find docs -type f -name '*.md')
if [[ -n ${PYTHON:-} ]]; then
  for file in __init__.py dask.py _location.py "$PYTHON_MODULE"; do
    expected+=("$PYTHON_PACKAGE_DIR/mpadec/$file")
  done
fi
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
have=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [[ $have != "$want" ]]; then
  fail "installed files differ from the expected ones:"
  diff <(echo "$want") <(echo "$have") >&2 || true
fi

host=$prefix/bin/mpadec-host
if ! info=$("$host" info 2>&1); then
  fail "installed mpadec-host info failed: $info"
elif [[ $info != *"MP3 File Decoder"* ]]; then
  fail "installed mpadec-host info lists no MP3 decoder: $info"
fi
if ! "$host" decode "$sample" -o "$work/installed.wav" >"$work/decode.log" 2>&1; then
  fail "installed mpadec-host decode failed: $(cat "$work/decode.log")"
elif ! "$built_host" decode "$sample" -o "$work/built.wav" >/dev/null 2>&1; then
  fail "the build tree's mpadec-host decode failed"
elif ! cmp -s "$work/installed.wav" "$work/built.wav"; then
  fail "the installed program's decode differs from the build tree's"
fi

if [[ -n ${PYTHON:-} ]]; then
  "$built_host" decode "$sample" --raw -o "$work/built.raw" >/dev/null 2>&1 ||
    fail "the build tree's mpadec-host decode --raw failed"
  if ! (cd "$work" && PYTHONPATH=$prefix/$PYTHON_PACKAGE_DIR "$PYTHON" -c '
import sys, mpadec
data, rate = mpadec.read(sys.argv[1])
sys.stdout.buffer.write(data.tobytes())' "$sample" >"$work/python.raw" 2>"$work/python.log"); then
    fail "the installed Python package failed: $(cat "$work/python.log")"
  elif ! cmp -s "$work/python.raw" "$work/built.raw"; then
    fail "the installed Python package's read differs from the build tree's program"
  fi
fi

# A host writer builds the installed example against the installed header alone, and it
# decodes the sample through the installed plug-in.
example=$prefix/share/doc/mpadec/examples/minimal_host.c
# shellcheck disable=SC2086
if ! "${CC:-cc}" ${CFLAGS:-} -std=c99 -Wall -Wextra -Werror -I "$prefix/include" "$example" \
  -o "$work/example" -ldl 2>"$work/cc.log"; then
  fail "the installed example does not build against the installed header: $(cat "$work/cc.log")"
elif ! "$work/example" "$prefix/lib/mpadec/libmpadec.so" "$sample" "$work/example.wav" \
  >"$work/example.log" 2>&1 || [[ ! -s $work/example.wav ]]; then
  fail "the installed example failed: $(cat "$work/example.log")"
fi

page=$prefix/share/man/man1/mpadec-host.1
if ! command -v groff >/dev/null; then
  fail "groff not found (Debian package groff-base; scripts/deps installs it)"
elif [[ -f $page ]]; then
  if ! groff -man -Tascii -ww -z "$page" 2>"$work/groff.log" || [[ -s $work/groff.log ]]; then
    fail "the manual page has errors: $(cat "$work/groff.log")"
  fi
  # Plain text, on long lines, without hyphenation: options stay whole.
  text=$(groff -man -Tascii -rLL=250n -rHY=0 -P-cbou "$page")
  # The sections a manual page has, in man(7)'s order.
  sections=$(grep -o '^\.SH .*' "$page" | sed 's/^\.SH //; s/"//g' | tr '\n' '/')
  wanted="NAME/SYNOPSIS/DESCRIPTION/OPTIONS/COMMANDS/EXIT STATUS/ENVIRONMENT/FILES/EXAMPLES/SEE ALSO/"
  [[ $sections == "$wanted" ]] || fail "the manual page's sections are $sections, not $wanted"
  for tool in madplay mpg123 ffmpeg sox; do
    grep -q "^\.BR $tool (1)" "$page" || fail "the manual page's SEE ALSO lacks $tool(1)"
  done
  # Every option the program and its commands name in --help is in the page.
  mapfile -t commands < <("$host" --help | awk '/^Subcommands:$/ { s = 1; next } /^$/ { s = 0 }
    s && /^  [^ ]/ { print $1 }')
  for command in "" "${commands[@]}"; do
    # shellcheck disable=SC2086
    for option in $("$host" $command --help | grep -o -E -- '--[a-z][a-z-]*' | sort -u); do
      grep -q -F -e "$option" <<<"$text" || fail "the manual page lacks ${command:-the program}'s $option"
    done
  done
fi

((status == 0)) && echo "installed into a new prefix: ${#expected[@]} files, the installed program" \
  "decodes $(basename "$sample") as the build tree's does"
exit $status
