#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# fetch-debian-source.sh PACKAGE CACHE_DIR
# fetch-debian-source.sh --verify PACKAGE FILE
# fetch-debian-source.sh --tarball PACKAGE
#
# Makes sure CACHE_DIR holds Debian's copy of the upstream tarball of the source package PACKAGE
# that cmake/debian-sources.txt names, verified by the SHA-256 given there. A tarball already
# there with the right checksum is used as it is; otherwise it is fetched with `apt-get source
# --download-only`, using a private sources list (the machine's own entries turned into deb-src)
# and private list and cache directories, so the machine's apt configuration and state are never
# touched. Debian's diff of a package is not always served, so apt's exit status means nothing
# here: only the checksum decides. With --verify, it only tells (by its exit status) whether
# FILE is that tarball; with --tarball, it prints the tarball's file name.
set -euo pipefail
usage() {
  echo 'usage: cmake/fetch-debian-source.sh PACKAGE CACHE_DIR | --verify PACKAGE FILE | --tarball PACKAGE'
}
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  usage
  echo 'Makes sure CACHE_DIR holds the source tarball of PACKAGE named in cmake/debian-sources.txt,'
  echo 'checked by its SHA-256 (downloaded with apt-get source, private apt state, when missing);'
  echo '--verify checks FILE; --tarball prints the tarball'\''s name.'
  exit 0
fi

mode=fetch
case ${1:-} in
  --verify) mode=verify; shift; [[ $# -eq 2 ]] || { usage >&2; exit 2; } ;;
  --tarball) mode=name; shift; [[ $# -eq 1 ]] || { usage >&2; exit 2; } ;;
  -*) usage >&2; exit 2 ;;
  *) [[ $# -eq 2 ]] || { usage >&2; exit 2; } ;;
esac
package=$1
readonly me=fetch-debian-source

# The package's line of the pins: name, tarball, checksum.
pins=$(dirname "${BASH_SOURCE[0]}")/debian-sources.txt
line=$(awk -v p="$package" '$1 == p && NF == 3 { print $2, $3 }' "$pins")
if [[ -z $line ]]; then
  echo "$me: $package is not in $pins" >&2
  exit 2
fi
read -r TARBALL SHA256 <<<"$line"
readonly TARBALL SHA256

checksum_ok() {
  [[ -f $1 ]] && echo "$SHA256  $1" | sha256sum --check --status
}

case $mode in
  name)
    echo "$TARBALL"
    exit 0
    ;;
  verify)
    checksum_ok "$2" && exit 0
    echo "$me: $2 is not $TARBALL with SHA-256 $SHA256" >&2
    exit 1
    ;;
esac
cache_dir=$2
mkdir -p "$cache_dir"
cache_dir=$(cd "$cache_dir" && pwd)

# Several build trees may share one cache: one download at a time.
exec 9>"$cache_dir/.fetch-$package.lock"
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
  echo "$me: no apt sources found under /etc/apt" >&2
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

echo "$me: downloading $TARBALL through apt-get source" >&2
apt-get "${apt_opts[@]}" update >"$work/update.log" 2>&1 || true
(cd "$work/download" && apt-get "${apt_opts[@]}" source --download-only "$package") \
  >"$work/source.log" 2>&1 || true

if ! checksum_ok "$work/download/$TARBALL"; then
  echo "$me: could not get $TARBALL with SHA-256 $SHA256" >&2
  echo "--- apt-get update:" >&2
  tail -n 20 "$work/update.log" >&2
  echo "--- apt-get source:" >&2
  tail -n 20 "$work/source.log" >&2
  exit 1
fi
mv "$work/download/$TARBALL" "$cache_dir/$TARBALL"
echo "$me: $TARBALL verified" >&2
