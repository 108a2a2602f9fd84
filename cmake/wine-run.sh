#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# wine-run.sh --prefix DIR [--init | --kill | PROGRAM [ARGS...]]
#
# Runs a Windows program under Wine in the private prefix DIR, creating the prefix on first use.
# Creation is serialised with a lock, so parallel test runs can share one prefix safely.
#   --init  make sure the prefix exists and start its wineserver to stay up until --kill
#   --kill  stop this prefix's wineserver and every Wine process in it
#
# A test run keeps one persistent wineserver: a server that shuts down when it falls idle races
# with the next program starting ("a wine server seems to be running, but I cannot connect").
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: cmake/wine-run.sh --prefix DIR [--init | --kill | PROGRAM [ARGS...]]'
  echo 'Runs a Windows program under Wine in the private prefix DIR (created on first use);'
  echo '--init starts its wineserver, --kill stops it and every Wine process in the prefix.'
  exit 0
fi

if [[ $# -lt 3 || $1 != --prefix ]]; then
  echo "usage: $0 --prefix DIR [--init | --kill | PROGRAM [ARGS...]]" >&2
  exit 2
fi
prefix=$(realpath -m -- "$2")
shift 2

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine turns Windows file names into Unix ones in the locale's character set: UTF-8, whatever
# the caller's locale (a fresh system, or env -i, has none, and in the C locale no file name
# outside ASCII can be made).
export LC_ALL=C.UTF-8
# Wine has no display to use here and needs none for console programs.
unset DISPLAY WAYLAND_DISPLAY

if [[ $1 == --kill ]]; then
  if [[ -d $prefix ]]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
{
  flock 9
  if [[ ! -f $prefix/.mpadec-ready ]]; then
    rm -rf "$prefix"
    wineboot --init </dev/null >/dev/null 2>&1 || {
      echo "wine-run: could not create the Wine prefix $prefix" >&2
      exit 1
    }
    # Let the first boot finish writing the registry before anyone uses the prefix.
    wineserver -w
    touch "$prefix/.mpadec-ready"
  fi
} 9>"$prefix.lock"

if [[ $1 == --init ]]; then
  # The server stays up through idle gaps of up to five minutes (and no longer, should --kill
  # never come); this fails harmlessly if it is already up. Its background services
  # (services.exe and friends) are started here too, detached from any test's output: started
  # by a test program, they would keep that test's pipe open, and CTest would wait on it.
  wineserver -p300 </dev/null >/dev/null 2>&1 || true
  wine wineboot </dev/null >/dev/null 2>&1 || true
  exit 0
fi
exec wine "$@"
