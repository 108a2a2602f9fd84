#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_libmad_series.sh SOURCE_DIR TARBALL PATCHED_TREE: the libmad series' edit scripts make a
# round trip. scripts/libmad-unpack turns TARBALL (the build's own download) and the series into
# a git work tree whose files are the build's PATCHED_TREE; scripts/libmad-write-back writes from
# it exactly the patches and series of the source tree; a reworded commit in the middle of the
# series changes only its own patch; and each patch applies with only the patches the series
# says it needs.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/scripts/check_libmad_series.sh SOURCE_DIR TARBALL PATCHED_TREE'
  echo 'Test: scripts/libmad-unpack and scripts/libmad-write-back give back the series unchanged.'
  exit 0
fi
if [[ $# -ne 3 ]]; then
  echo "usage: $0 SOURCE_DIR TARBALL PATCHED_TREE" >&2
  exit 2
fi
root=$(cd "$1" && pwd)
tarball=$2
patched=$3
patches=$root/third_party/libmad/patches
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

"$root/scripts/libmad-unpack" --tarball "$tarball" "$work/tree" >/dev/null
diff -r --exclude=.git "$work/tree" "$patched" >"$work/tree.diff" || {
  echo "FAIL: the unpacked work tree differs from the build's patched tree:" >&2
  head -n 20 "$work/tree.diff" >&2
  exit 1
}
count=$(grep -c '^Patch-Name:' < <(git -C "$work/tree" log --format=%B upstream..HEAD))
listed=$(grep -c . < <("$root/cmake/libmad-series.sh" list "$patches"))
[[ $count -eq $listed ]] || { echo "FAIL: $count commits for $listed patches" >&2; exit 1; }

mkdir "$work/out"
cp "$patches/series" "$work/out/series"
"$root/scripts/libmad-write-back" --patches "$work/out" "$work/tree" >/dev/null
diff -r "$patches" "$work/out" >"$work/out.diff" || {
  echo "FAIL: writing the unpacked series back changes it:" >&2
  head -n 40 "$work/out.diff" >&2
  exit 1
}

mkdir "$work/pristine"
git -C "$work/tree" archive upstream | tar -x -C "$work/pristine"
"$root/cmake/libmad-series.sh" check-needs "$patches" "$work/pristine" >/dev/null

# Reword the middle commit: the later ones are rebased, only its own patch changes.
commits=($(git -C "$work/tree" rev-list --reverse upstream..HEAD))
middle=${commits[$((${#commits[@]} / 2))]}
name=$(git -C "$work/tree" log -1 --format=%B "$middle" | sed -n 's/^Patch-Name: //p')
(
  cd "$work/tree"
  export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@invalid GIT_COMMITTER_NAME=test \
    GIT_COMMITTER_EMAIL=test@invalid
  git log -1 --format=%B "$middle" | sed '1s/$/ (reworded)/' >"$work/message"
  git checkout -q "$middle"
  git commit -q --amend --cleanup=verbatim -F "$work/message"
  git rebase -q --onto HEAD "$middle" series
)
"$root/scripts/libmad-write-back" --patches "$work/out" "$work/tree" >/dev/null
changed=$(diff -rq "$patches" "$work/out" | sed -E 's|^Files .*/([^/]+) and .* differ$|\1|' || true)
if [[ $changed != "$name" ]] || ! grep -q '(reworded)$' "$work/out/$name"; then
  echo "FAIL: rewording $name changed: ${changed:-nothing}" >&2
  exit 1
fi
echo "libmad series: unpacked ($count commits) and written back unchanged; each patch applies"
echo "with only the patches it needs; an edit in the middle changes its own patch only"
