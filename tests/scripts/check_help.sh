#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_help.sh SOURCE_DIR: every script of the source tree (a file that starts with "#!",
# outside build/, dist/ and third_party/) answers --help with its usage: exit status 0, a first
# line that starts with "usage:", within 30 seconds, and nothing else done: no file of the tree
# is written, none is left in the directory it ran in.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/scripts/check_help.sh SOURCE_DIR'
  echo 'Test: every script of SOURCE_DIR answers --help with its usage and does nothing else.'
  exit 0
fi
if [[ $# -ne 1 ]]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/.started"
sleep 1  # file times of one second apart, on any file system

mapfile -t scripts < <(cd "$root" && find . \( -path ./build -o -path ./dist -o -path ./.git \
  -o -path ./third_party \) -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort |
  while read -r file; do
    [[ $(head -c 2 "$file" | tr -d '\0') == '#!' ]] && echo "$file"
  done)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for script in "${scripts[@]}"; do
  mkdir "$work/run"
  case $(head -n 1 "$root/$script") in
    *python3*) interpreter=python3 ;;
    *) interpreter=bash ;;
  esac
  status=0
  # Python's byte-code cache beside an imported module is the interpreter's, not the script's.
  (cd "$work/run" && PYTHONDONTWRITEBYTECODE=1 timeout 30 "$interpreter" "$root/$script" --help \
    </dev/null >"$work/out" 2>"$work/err") || status=$?
  first=$(head -n 1 "$work/out")
  if [[ $status -ne 0 ]]; then
    fail "$script --help: exit status $status: $(head -c 300 "$work/err")"
  elif [[ ! ${first,,} =~ ^usage:\  ]]; then
    fail "$script --help: the first line is not its usage: ${first:0:100}"
  fi
  if [[ -n $(ls -A "$work/run") ]]; then
    fail "$script --help left files behind: $(ls -A "$work/run" | head -3 | tr '\n' ' ')"
  fi
  rm -rf "$work/run"
done
changed=$(cd "$root" && find . \( -path ./build -o -path ./dist -o -path ./.git \
  -o -name __pycache__ \) -prune -o -newer "$work/.started" -print | head -5)
[[ -z $changed ]] || fail "files of the source tree changed: $changed"

if ((failures != 0)); then
  echo "$failures failures in ${#scripts[@]} scripts" >&2
  exit 1
fi
echo "${#scripts[@]} scripts answer --help with their usage"
