#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Writes tests/host/e2e-reference.txt: the exit status, byte count and SHA-256 of the raw PCM
# that the Linux build's mpadec-host decodes from every fixture and compliance stream; then
# tests/host/e2e-reference-bundled.txt: the runs that come out otherwise with the bundled libmad
# (the linux-bundled preset), as that build decodes them. The host_e2e test checks the Linux
# builds and, under Wine, the Windows builds against them. Rerun it after adding a fixture or
# changing what the host or the plug-in outputs, and commit the files.
#
# Usage: tests/host/make-e2e-reference.sh [BUILD_DIR [BUNDLED_BUILD_DIR]]
#        (default: build/linux and build/linux-bundled)
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/host/make-e2e-reference.sh [BUILD_DIR]'
  echo 'Writes tests/host/e2e-reference.txt from the linux build (default: build/linux).'
  exit 0
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/linux}
bundled_build=${2:-$root/build/linux-bundled}
conformance=$root/tests/data/compliance

cd "$root"
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" --target mpadec mpadec-host
cmake -DMODE=write -DPROGRAM="$build/src/mpadec-host" \
  -DREFERENCE="$root/tests/host/e2e-reference.txt" -DWORK_DIR="$build/e2e-reference" \
  -DFIXTURE_DIR="$root/tests/fixtures" -DHOST_FIXTURE_DIR="$root/tests/host/fixtures" \
  -DCONFORMANCE_DIR="$conformance" -P "$root/tests/host/e2e.cmake"
cmake --preset linux-bundled -B "$bundled_build" >/dev/null
cmake --build "$bundled_build" --target mpadec mpadec-host
cmake -DMODE=write-bundled -DPROGRAM="$bundled_build/src/mpadec-host" \
  -DREFERENCE="$root/tests/host/e2e-reference.txt" \
  -DBUNDLED_REFERENCE="$root/tests/host/e2e-reference-bundled.txt" \
  -DWORK_DIR="$bundled_build/e2e-reference" -DFIXTURE_DIR="$root/tests/fixtures" \
  -DHOST_FIXTURE_DIR="$root/tests/host/fixtures" -DCONFORMANCE_DIR="$conformance" \
  -P "$root/tests/host/e2e.cmake"
