#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# fetch-libmad.sh CACHE_DIR
# fetch-libmad.sh --verify FILE
#
# Makes sure CACHE_DIR holds Debian's copy of the upstream libmad 0.15.1b tarball, verified by
# its SHA-256. A tarball already there with the right checksum is used as it is; otherwise it is
# fetched with `apt-get source --download-only`, using a private sources list (the machine's own
# entries turned into deb-src) and private list and cache directories, so the machine's apt
# configuration and state are never touched. Debian's diff for this package is not served, so
# apt's exit status means nothing here: only the checksum decides. With --verify, it only tells
# (by its exit status) whether FILE is that tarball.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: cmake/fetch-libmad.sh CACHE_DIR | --verify FILE'
  echo 'Makes sure CACHE_DIR holds Debian'\''s libmad 0.15.1b source tarball, checked by its SHA-256'
  echo '(downloaded with apt-get source, private apt state, when missing); --verify checks FILE.'
  exit 0
fi

readonly TARBALL=libmad_0.15.1b.orig.tar.gz
readonly SHA256=bbfac3ed6bfbc2823d3775ebb931087371e142bb0e9bb1bee51a76a6e0078690

checksum_ok() {
  [[ -f $1 ]] && echo "$SHA256  $1" | sha256sum --check --status
}

if [[ ${1:-} == --verify && $# -eq 2 ]]; then
  checksum_ok "$2" && exit 0
  echo "fetch-libmad: $2 is not $TARBALL with SHA-256 $SHA256" >&2
  exit 1
fi
if [[ $# -ne 1 || $1 == -* ]]; then
  echo "usage: $0 CACHE_DIR | --verify FILE" >&2
  exit 2
fi
cache_dir=$1
mkdir -p "$cache_dir"
cache_dir=$(cd "$cache_dir" && pwd)

# Several build trees may share one cache: one download at a time.
exec 9>"$cache_dir/.fetch-libmad.lock"
flock 9

if checksum_ok "$cache_dir/$TARBALL"; then
  exit 0
fi

work=$(mktemp -d "$cache_dir/.apt.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" \
  "$work/download"

# The machine's own archive entries, as deb-src. deb822 files get "Types: deb-src"; one-line
# entries get their "deb" turned into "deb-src".
found=0
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/sources.list.d/$(basename "$f")"
  found=1
done
: >"$work/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $f ]] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$f" >>"$work/sources.list"
  found=1
done
if [[ $found -eq 0 ]]; then
  echo "fetch-libmad: no apt sources found under /etc/apt" >&2
  exit 1
fi

apt_opts=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=$work/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -q
)

echo "fetch-libmad: downloading $TARBALL through apt-get source" >&2
apt-get "${apt_opts[@]}" update >"$work/update.log" 2>&1 || true
(cd "$work/download" && apt-get "${apt_opts[@]}" source --download-only libmad) \
  >"$work/source.log" 2>&1 || true

if ! checksum_ok "$work/download/$TARBALL"; then
  echo "fetch-libmad: could not get $TARBALL with SHA-256 $SHA256" >&2
  echo "--- apt-get update:" >&2
  tail -n 20 "$work/update.log" >&2
  echo "--- apt-get source:" >&2
  tail -n 20 "$work/source.log" >&2
  exit 1
fi
mv "$work/download/$TARBALL" "$cache_dir/$TARBALL"
echo "fetch-libmad: $TARBALL verified" >&2
