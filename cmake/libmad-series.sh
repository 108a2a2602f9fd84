#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# libmad-series.sh list PATCH_DIR
# libmad-series.sh apply [--allow-offset] PATCH_DIR SOURCE_DIR [NAME]
# libmad-series.sh check-needs PATCH_DIR PRISTINE_DIR
#
# The libmad patch series: PATCH_DIR holds the patches and the file `series` (quilt's form) that
# gives their order, one patch a line, each optionally followed by "# needs ID..." (the IDs,
# the part of a file name before its first "-", of the earlier patches it cannot do without);
# lines that start with "#" and blank lines are comments.
#
# list prints one line per patch in series order: the file name, then the IDs it needs. It fails
# when the series names a missing file or one twice, when a *.patch file of PATCH_DIR is not in
# the series, or when a patch needs one that does not come before it.
#
# apply applies the series (or the one patch NAME) to SOURCE_DIR with `patch -p1 -F0`: every hunk
# must apply where the patch says, with its whole context. A patch that would apply only with an
# offset or fuzz, or not at all, is not applied (each is tried with --dry-run first): the command
# fails with a message naming it and leaves SOURCE_DIR as the patches before it left it. With
# --allow-offset a patch may apply at an offset (never with fuzz), for importing one made against
# another tree: scripts/libmad-unpack --allow-offset, then scripts/libmad-write-back. The
# environment variable MPADEC_PATCH names the patch program (default: patch from PATH).
#
# check-needs tells whether each patch's needs are enough: applied to a copy of PRISTINE_DIR (the
# release as unpacked) with only the patches it needs, directly or through others, in series
# order, each patch must apply with its whole context (patch -F0; offsets allowed, as the
# patches left out move lines).
set -euo pipefail
usage() {
  echo 'usage: cmake/libmad-series.sh list PATCH_DIR'
  echo '       cmake/libmad-series.sh apply [--allow-offset] PATCH_DIR SOURCE_DIR [NAME]'
  echo '       cmake/libmad-series.sh check-needs PATCH_DIR PRISTINE_DIR'
  echo 'Lists the libmad patch series of PATCH_DIR (file name and needed IDs, in order), or applies'
  echo 'it (or the one patch NAME) to SOURCE_DIR with patch -p1 -F0, failing on any offset or fuzz;'
  echo 'check-needs checks that each patch applies to PRISTINE_DIR with only the patches it needs.'
}
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  usage
  exit 0
fi

fail() {
  echo "libmad series: $*" >&2
  exit 1
}

# The series as "NAME NEEDS..." lines, checked.
list_series() {
  local dir=$1 line name comment needs id n=0 out=
  local -A seen=() ids=()
  [[ -f $dir/series ]] || fail "$dir/series is missing"
  while IFS= read -r line || [[ -n $line ]]; do
    n=$((n + 1))
    line=${line%$'\r'}
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    comment=
    if [[ $line == *'#'* ]]; then
      comment=${line#*#}
      line=${line%%#*}
    fi
    read -r name extra <<<"$line"
    [[ -z ${extra:-} ]] || fail "series line $n: only a file name may precede the comment: $line"
    [[ $name =~ ^[0-9]{4}[a-z]?-[A-Za-z0-9._-]+\.patch$ ]] ||
      fail "series line $n: '$name' is not a patch name of the form NNNN-words.patch"
    [[ -f $dir/$name ]] || fail "series line $n: $name is not in $dir"
    [[ -z ${seen[$name]:-} ]] || fail "series line $n: $name is listed twice"
    id=${name%%-*}
    [[ -z ${ids[$id]:-} ]] || fail "series line $n: a second patch numbered $id"
    needs=
    if [[ -n $comment ]]; then
      [[ $comment =~ ^[[:space:]]*needs(([[:space:]]+[0-9]{4}[a-z]?)+)[[:space:]]*$ ]] ||
        fail "series line $n: the comment after a patch is \"# needs ID...\": #$comment"
      needs=$(echo ${BASH_REMATCH[1]})
      for need in $needs; do
        [[ -n ${ids[$need]:-} ]] || fail "series line $n: $name needs $need, which does not come before it"
      done
    fi
    seen[$name]=1
    ids[$id]=1
    out+="$name${needs:+ $needs}"$'\n'
  done <"$dir/series"
  shopt -s nullglob
  for name in "$dir"/*.patch; do
    [[ -n ${seen[${name##*/}]:-} ]] || fail "${name##*/} is in $dir but not in its series file"
  done
  printf '%s' "$out"
}

apply_one() {
  local src=$1 file=$2 name=${2##*/} out
  local args=(-p1 -F0 --forward --batch --no-backup-if-mismatch --directory="$src" --input="$file")
  if ! out=$("${MPADEC_PATCH:-patch}" --dry-run "${args[@]}" 2>&1); then
    fail "$name does not apply with its full context at its own lines (patch -F0):"$'\n'"$out"
  fi
  if grep -Eq 'succeeded at .*fuzz' <<<"$out" ||
    { [[ -z $allow_offset ]] && grep -Eq 'succeeded at .*offset' <<<"$out"; }; then
    fail "$name applies only at an offset; regenerate it (see third_party/libmad/README.md):"$'\n'"$out"
  fi
  "${MPADEC_PATCH:-patch}" "${args[@]}" >/dev/null 2>&1 || fail "$name: patch failed after its dry run succeeded"
}

case ${1:-} in
  list)
    [[ $# -eq 2 ]] || { usage >&2; exit 2; }
    [[ -d $2 ]] || fail "$2 is not a directory"
    list_series "$(cd "$2" && pwd)"
    ;;
  apply)
    allow_offset=
    if [[ ${2:-} == --allow-offset ]]; then
      allow_offset=1
      shift
    fi
    [[ $# -eq 3 || $# -eq 4 ]] || { usage >&2; exit 2; }
    [[ -d $2 ]] || fail "$2 is not a directory"
    [[ -d $3 ]] || fail "$3 is not a directory"
    dir=$(cd "$2" && pwd)
    src=$(cd "$3" && pwd)
    names=$(list_series "$dir" | cut -d' ' -f1)
    if [[ $# -eq 4 ]]; then
      grep -qxF -- "$4" <<<"$names" || fail "$4 is not in the series of $dir"
      names=$4
    fi
    for name in $names; do
      apply_one "$src" "$dir/$name"
    done
    ;;
  check-needs)
    [[ $# -eq 3 ]] || { usage >&2; exit 2; }
    [[ -d $2 && -d $3 ]] || fail "$2 or $3 is not a directory"
    dir=$(cd "$2" && pwd)
    pristine=$(cd "$3" && pwd)
    declare -A needs_of=() file_of=()
    order=()
    while read -r name needs; do
      id=${name%%-*}
      order+=("$id")
      file_of[$id]=$name
      needs_of[$id]=$needs
    done < <(list_series "$dir")
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for id in "${order[@]}"; do
      declare -A wanted=()
      pending=(${needs_of[$id]})
      while [[ ${#pending[@]} -gt 0 ]]; do
        need=${pending[0]}
        pending=("${pending[@]:1}")
        [[ -z ${wanted[$need]:-} ]] || continue
        wanted[$need]=1
        pending+=(${needs_of[$need]})
      done
      rm -rf "$work/tree"
      cp -a "$pristine" "$work/tree"
      for other in "${order[@]}"; do
        [[ $other != "$id" ]] || break
        [[ -n ${wanted[$other]:-} ]] || continue
        "${MPADEC_PATCH:-patch}" -p1 -F0 --forward --batch --no-backup-if-mismatch \
          --directory="$work/tree" --input="$dir/${file_of[$other]}" >/dev/null 2>&1 ||
          fail "${file_of[$other]} does not apply with only the patches it needs"
      done
      if ! out=$("${MPADEC_PATCH:-patch}" --dry-run -p1 -F0 --forward --batch \
        --directory="$work/tree" --input="$dir/${file_of[$id]}" 2>&1); then
        fail "${file_of[$id]} does not apply with only the patches it needs (${!wanted[*]}):"$'\n'"$out"
      fi
      unset wanted
    done
    echo "libmad series: each of the ${#order[@]} patches applies with only the patches it needs"
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
