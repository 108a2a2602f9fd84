#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_readme.sh SOURCE_DIR PROGRAM: the examples of SOURCE_DIR/README.md say what the program
# says. Each "$ mpadec-host ARGS" line of a ```console block is run as PROGRAM ARGS (in a
# scratch directory that sees the checkout's samples/ and tests/), and its standard output and
# error must be the lines that follow it, up to the next "$ " line or the end of the block. What
# changes from run to run or machine to machine is compared as a placeholder: the plug-in's path
# in `info`, and the wall time and speed of a decode's summary.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/scripts/check_readme.sh SOURCE_DIR PROGRAM'
  echo 'Test: the console examples of the README give the output they show.'
  exit 0
fi
if [[ $# -ne 2 ]]; then
  echo "usage: $0 SOURCE_DIR PROGRAM" >&2
  exit 2
fi
root=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$root/samples" "$work/samples"
ln -s "$root/tests" "$work/tests"

mask() {
  sed -E -e 's/^plug-in .*/plug-in PATH/' \
    -e 's/ in [0-9.]+ s, [0-9.]+x real time/ in T s, Nx real time/'
}

# The examples: one file per command, its first line the arguments, the rest its output.
awk -v dir="$work" '
  /^```console$/ { block = 1; next }
  /^```$/ { block = 0; next }
  block && /^\$ / { n++; file = sprintf("%s/example-%03d", dir, n); print substr($0, 3) >file; next }
  block && n { print >>file }' "$root/README.md"

count=0
failures=0
for example in "$work"/example-*; do
  [[ -e $example ]] || break
  count=$((count + 1))
  read -r -a args <"$example"
  if [[ ${args[0]} != mpadec-host ]]; then
    echo "FAIL: an example runs ${args[0]}, not mpadec-host" >&2
    failures=$((failures + 1))
    continue
  fi
  (cd "$work" && "$program" "${args[@]:1}" </dev/null 2>&1 || true) | mask >"$example.got"
  tail -n +2 "$example" | mask >"$example.want"
  if ! diff -u "$example.want" "$example.got" >"$example.diff"; then
    echo "FAIL: README example \"${args[*]}\" prints otherwise:" >&2
    cat "$example.diff" >&2
    failures=$((failures + 1))
  fi
done
if ((count == 0)); then
  echo "FAIL: no console example found in $root/README.md" >&2
  exit 1
fi
((failures == 0)) || exit 1
echo "$count README examples print what the README shows"
