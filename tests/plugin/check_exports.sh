#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_exports.sh elf NM LIBRARY
# check_exports.sh pe OBJDUMP LIBRARY FORMAT
#
# elf: the shared library's dynamic symbol table defines exactly one symbol,
#      GetDecoderInfoArray, a function.
# pe:  the DLL is of the target's format (objdump's name for it: pei-i386 for 32-bit Windows,
#      pei-x86-64 for 64-bit), exports exactly one entry, GetDecoderInfoArray by name at ordinal 1, and its
#      import table names only Windows system DLLs, so that it loads on a machine without any
#      mingw runtime (no libstdc++, libgcc, libwinpthread or libmad DLL).
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/plugin/check_exports.sh elf NM LIBRARY | pe OBJDUMP LIBRARY'
  echo 'Test: the plug-in exports GetDecoderInfoArray and nothing else (run by CTest).'
  exit 0
fi

usage() {
  echo "usage: $0 elf NM LIBRARY | pe OBJDUMP LIBRARY FORMAT" >&2
  exit 2
}
[[ $# -ge 3 ]] || usage
kind=$1
tool=$2
library=$3
[[ $kind == pe && $# -eq 4 || $kind != pe && $# -eq 3 ]] || usage
format=${4:-}

fail() {
  echo "check_exports: $library: $*" >&2
  exit 1
}

[[ -f $library ]] || fail "no such file"

case $kind in
  elf)
    symbols=$("$tool" -D --defined-only "$library" | awk 'NF >= 3 { print $2, $3 }')
    [[ $symbols == "T GetDecoderInfoArray" ]] ||
      fail "dynamic symbols defined: $(echo "$symbols" | tr '\n' ',') (only GetDecoderInfoArray expected)"
    echo "$library: exports only GetDecoderInfoArray"
    ;;
  pe)
    have=$("$tool" -f "$library" | sed -n 's/.*file format //p')
    [[ $have == "$format" ]] || fail "file format $have, expected $format"
    dump=$("$tool" -p "$library")
    base=$(awk '/^Ordinal Base/ { print $3; exit }' <<<"$dump")
    [[ -n $base ]] || fail "no export table"
    entries=$(awk '/Export Address Table[ \t]+[0-9a-fA-F]+$/ { print $NF; exit }' <<<"$dump")
    [[ $((16#${entries:-0})) -eq 1 ]] || fail "$((16#${entries:-0})) export address entries, expected 1"
    # The export address table: "[   0] +base[   1] 2df0 Export RVA".
    ordinals=$(awk '/^Export Address Table -- Ordinal Base/ { on = 1; next }
                    on && NF == 0 { exit }
                    on { if (match($0, /\+base\[ *[0-9]+\]/)) {
                           s = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", s); print s } }' \
      <<<"$dump")
    [[ $ordinals == 1 ]] || fail "export ordinals: $(echo $ordinals) (expected just 1)"
    # The name table: "[   0] GetDecoderInfoArray", the index counted from the ordinal base
    # (newer binutils print the ordinal itself and say so in the heading).
    names=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; direct = /Ordinal Base/; next }
                 on && NF == 0 { exit }
                 on { s = $0; sub(/^[ \t]*\[ */, "", s); i = s; sub(/\].*/, "", i)
                      sub(/^[^\]]*\][ \t]*/, "", s); print (direct ? i : i + base), s }' \
      base="$base" <<<"$dump")
    [[ $names == "1 GetDecoderInfoArray" ]] ||
      fail "exported names: $(echo "$names" | tr '\n' ',') (expected GetDecoderInfoArray at 1)"

    imports=$(awk '/^[ \t]*DLL Name:/ { print $3 }' <<<"$dump")
    [[ -n $imports ]] || fail "no import table"
    bad=()
    while read -r dll; do
      case ${dll,,} in
        kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | ucrtbase.dll | \
          api-ms-win-*.dll) ;;
        *) bad+=("$dll") ;;
      esac
    done <<<"$imports"
    ((${#bad[@]} == 0)) || fail "imports from non-system DLLs: ${bad[*]}"
    echo "$library: $format, exports only GetDecoderInfoArray at ordinal 1; imports from $(echo $imports)"
    ;;
  *) usage ;;
esac
