#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_source_date.sh SOURCE_DIR: the release archive's time stamp (scripts/lib/source-date.sh)
# in each kind of tree it may be built from: SOURCE_DATE_EPOCH wins; a git checkout gives its
# commit time; a tree without history (a source archive, also one unpacked inside some other
# checkout) gives the release date of SOURCE_DIR/CMakeLists.txt; a tree with neither fails.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/release/check_source_date.sh SOURCE_DIR'
  echo 'Test: the release time stamp in each kind of source tree (run by CTest).'
  exit 0
fi

source_dir=$1
tool=$source_dir/scripts/lib/source-date.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

status=0
fail() {
  echo "check_source_date: $*" >&2
  status=1
}
# expect NAME EPOCH ORIGIN-PATTERN DIR [VAR=VALUE...]
expect() {
  local name=$1 epoch=$2 pattern=$3 dir=$4 out
  shift 4
  if ! out=$(env "$@" "$tool" "$dir"); then
    fail "$name: failed"
    return
  fi
  if [[ ${out%%$'\n'*} != "$epoch" || ${out#*$'\n'} != $pattern ]]; then
    fail "$name: got \"${out//$'\n'/ | }\", expected $epoch from \"$pattern\""
  else
    echo "$name: $epoch, ${out#*$'\n'}"
  fi
}

date=$(sed -n 's/^set(MPADEC_RELEASE_DATE \([^ )]*\))$/\1/p' "$source_dir/CMakeLists.txt")
[[ -n $date ]] || fail "no MPADEC_RELEASE_DATE in $source_dir/CMakeLists.txt"
release=$(date -u -d "$date" +%s)

# A source archive: the tree without .git.
mkdir -p "$work/archive"
cp "$source_dir/CMakeLists.txt" "$work/archive/"
expect "no history" "$release" "no git history: the release date $date *" "$work/archive"
expect "SOURCE_DATE_EPOCH" 1500000000 SOURCE_DATE_EPOCH "$work/archive" SOURCE_DATE_EPOCH=1500000000

# The same archive unpacked inside an unrelated checkout: that checkout's commits are not ours.
git_env=(GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t
  GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t GIT_AUTHOR_DATE=@1600000000
  GIT_COMMITTER_DATE=@1600000000)
mkdir -p "$work/outer/sub"
cp "$source_dir/CMakeLists.txt" "$work/outer/sub/"
env "${git_env[@]}" git -C "$work/outer" init -q
env "${git_env[@]}" git -C "$work/outer" add -A
env "${git_env[@]}" git -C "$work/outer" commit -q -m outer
expect "inside another checkout" "$release" "no git history: *" "$work/outer/sub"

# A checkout: the commit's time.
expect "checkout" 1600000000 "the time of commit *" "$work/outer"

# Neither history nor a date.
mkdir -p "$work/bare"
echo "project(x VERSION 1.0.0)" >"$work/bare/CMakeLists.txt"
if "$tool" "$work/bare" >/dev/null 2>&1; then
  fail "no history and no date: succeeded"
else
  echo "no history, no date: refused"
fi
exit $status
