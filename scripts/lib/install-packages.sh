#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# scripts/lib/install-packages.sh [--tag NAME] PACKAGE...: installs the named Debian packages
# that are not installed yet, as root or through sudo, with no recommended packages. Enables a
# foreign architecture first for a PACKAGE:ARCH (wine32:i386). Runs apt-get update only when
# something is missing, and needs no network when nothing is.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: scripts/lib/install-packages.sh [--tag NAME] PACKAGE...'
  echo 'Installs the named Debian packages that are missing (as root or through sudo).'
  exit 0
fi

tag=install
if [[ ${1:-} == --tag ]]; then
  tag=$2
  shift 2
fi

missing=()
for pkg in "$@"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$pkg")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "$tag: missing ${missing[*]}; run as root or install sudo" >&2
  exit 1
fi
as_root() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "$@"; }

echo "$tag: installing ${missing[*]}"
for pkg in "${missing[@]}"; do
  if [[ $pkg == *:* ]]; then
    arch=${pkg##*:}
    if [[ $arch != "$(dpkg --print-architecture)" ]] &&
      ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      as_root dpkg --add-architecture "$arch"
    fi
  fi
done
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
