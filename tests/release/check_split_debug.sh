#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_split_debug.sh OBJCOPY OBJDUMP FILE...: each FILE is shipped stripped, its debug
# information split off into FILE.debug beside it:
#   - FILE has no debug sections and no symbol table;
#   - FILE's .gnu_debuglink names FILE.debug (without a directory) and carries the CRC-32 of
#     that file, as debuggers check before they use it;
#   - FILE.debug holds the debug information (.debug_info, .debug_line).
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/release/check_split_debug.sh OBJCOPY OBJDUMP FILE...'
  echo 'Test: the binaries are stripped and linked to their debug files (run by CTest).'
  exit 0
fi

if [[ $# -lt 3 ]]; then
  echo "usage: $0 OBJCOPY OBJDUMP FILE..." >&2
  exit 2
fi
objcopy=$1
objdump=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
complain() {
  echo "check_split_debug: $1: $2" >&2
  status=1
}

# sections FILE: the names of FILE's sections, one a line.
sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }
# crc32 FILE: the CRC-32 that gzip keeps in its trailer, the one .gnu_debuglink uses.
crc32() { gzip -c -n "$1" | tail -c 8 | od -An -tu4 -N 4 --endian=little | tr -d ' '; }

for file in "$@"; do
  name=$(basename "$file")
  debug=$file.debug
  if [[ ! -f $file || ! -f $debug ]]; then
    complain "$file" "no such file, or no $name.debug beside it"
    continue
  fi
  ok=1
  have=$(sections "$file")
  if grep -q -E '^\.(z?debug_|stab)' <<<"$have"; then
    complain "$file" "debug sections left: $(grep -E '^\.(z?debug_|stab)' <<<"$have" | tr '\n' ' ')"
    ok=0
  fi
  if [[ -n $("$objdump" -t "$file" | sed -n '/^SYMBOL TABLE:/,$p' | sed -e 1d -e '/^no symbols$/d' \
    -e '/^$/d') ]]; then
    complain "$file" "a symbol table is left"
    ok=0
  fi
  if ! grep -q -x -F .gnu_debuglink <<<"$have"; then
    complain "$file" "no .gnu_debuglink section"
    continue
  fi
  "$objcopy" --dump-section ".gnu_debuglink=$work/link" "$file" "$work/copy"
  link_name=$(tr '\0' '\n' <"$work/link" | head -n 1)
  # The name, its NUL, padding to a multiple of 4, then the CRC-32, little-endian.
  crc_at=$(((${#link_name} + 1 + 3) / 4 * 4))
  link_crc=$(od -An -tu4 -j "$crc_at" -N 4 --endian=little "$work/link" | tr -d ' ')
  [[ $link_name == "$name.debug" ]] ||
    { complain "$file" ".gnu_debuglink names \"$link_name\", not $name.debug"; ok=0; }
  [[ $link_crc == "$(crc32 "$debug")" ]] ||
    { complain "$file" ".gnu_debuglink's CRC-32 $link_crc is not that of $name.debug"; ok=0; }
  debug_sections=$(sections "$debug")
  for section in .debug_info .debug_line; do
    grep -q -x -F "$section" <<<"$debug_sections" ||
      { complain "$debug" "no $section section"; ok=0; }
  done
  ((ok)) && echo "$file: stripped, $(stat -c %s "$file") bytes; debug information in $name.debug" \
    "($(stat -c %s "$debug") bytes, CRC-32 $link_crc)"
done
exit $status
