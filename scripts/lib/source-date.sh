#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# scripts/lib/source-date.sh ROOT: the time stamp a release built from the source tree ROOT
# gets, as two lines: seconds since 1970 (UTC), then where it came from. In this order:
# SOURCE_DATE_EPOCH when set; the commit time of HEAD when ROOT is the top of a git checkout
# (and git is installed); else the release date kept beside the version in ROOT/CMakeLists.txt
# (MPADEC_RELEASE_DATE, midnight UTC), as in a source archive without history.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: scripts/lib/source-date.sh ROOT'
  echo 'Prints the time stamp of a release built from ROOT (SOURCE_DATE_EPOCH, the commit time or'
  echo 'the release date) and where it came from.'
  exit 0
fi

if [[ $# -ne 1 ]]; then
  echo "usage: $0 ROOT" >&2
  exit 2
fi
root=$(cd "$1" && pwd -P)

if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  echo "$SOURCE_DATE_EPOCH"
  echo "SOURCE_DATE_EPOCH"
  exit 0
fi

if command -v git >/dev/null &&
  top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) &&
  [[ $(cd "$top" && pwd -P) == "$root" ]] &&
  commit=$(git -C "$root" rev-parse --verify -q HEAD); then
  echo "$(git -C "$root" log -1 --format=%ct "$commit")"
  echo "the time of commit $commit"
  exit 0
fi

date=$(sed -n 's/^set(MPADEC_RELEASE_DATE \([^ )]*\))$/\1/p' "$root/CMakeLists.txt" 2>/dev/null)
if [[ ! $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || ! epoch=$(date -u -d "$date" +%s 2>/dev/null)
then
  echo "source-date: no git history, and no release date (set(MPADEC_RELEASE_DATE YYYY-MM-DD))" \
    "in $root/CMakeLists.txt: set SOURCE_DATE_EPOCH" >&2
  exit 1
fi
echo "$epoch"
echo "no git history: the release date $date (MPADEC_RELEASE_DATE in CMakeLists.txt)"
