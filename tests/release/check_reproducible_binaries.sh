#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_reproducible_binaries.sh SOURCE_DIR BINARY_DIR FILE...
#
# What would make two builds of the same commit differ, looked for in the released PE files:
#   - a link time in the COFF header (TimeDateStamp must be 0);
#   - the path of the source or the build tree anywhere in the file (debug information,
#     embedded file names), which differs between checkouts.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/release/check_reproducible_binaries.sh SOURCE_DIR BINARY_DIR FILE...'
  echo 'Test: the binaries hold no link time and no build path (run by CTest).'
  exit 0
fi

if [[ $# -lt 3 ]]; then
  echo "usage: $0 SOURCE_DIR BINARY_DIR FILE..." >&2
  exit 2
fi
source_dir=$1
binary_dir=$2
shift 2

status=0
file_ok=1
complain() {
  echo "check_reproducible_binaries: $1: $2" >&2
  status=1
  file_ok=0
}

# u32 FILE OFFSET: the little-endian 32-bit word at OFFSET.
u32() { od -An -v -tu4 -j "$2" -N 4 --endian=little "$1" | tr -d ' '; }

for file in "$@"; do
  file_ok=1
  if [[ ! -f $file ]]; then
    complain "$file" "no such file"
    continue
  fi
  pe=$(u32 "$file" 60)
  signature=$(od -An -v -c -j "$pe" -N 4 "$file" | tr -d ' ')
  if [[ $signature != 'PE\0\0' ]]; then
    complain "$file" "no PE signature at offset $pe"
    continue
  fi
  stamp=$(u32 "$file" $((pe + 8)))
  [[ $stamp -eq 0 ]] || complain "$file" "link time stamp $stamp in the COFF header (expected 0)"
  for dir in "$binary_dir" "$source_dir/"; do
    if grep -q -a -F -- "$dir" "$file"; then
      complain "$file" "contains the build path $dir, as in \"$(strings -a "$file" | grep -F -m 1 -- "$dir" || true)\""
    fi
  done
  ((file_ok)) && echo "$file: no link time stamp, no build paths"
done
exit $status
