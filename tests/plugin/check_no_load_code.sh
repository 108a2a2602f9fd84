#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_no_load_code.sh NM OBJDUMP OBJECT...
#
# Fails when any of the plug-in's own object files would run code when the library is loaded
# or unloaded. The compiler can only arrange that through a few well-known places, all visible
# in the object file before linking:
#   - constructor and destructor lists: .init_array, .fini_array, .preinit_array, .ctors,
#     .dtors, .init, .fini (ELF and mingw PE alike), and the MSVC-style .CRT$X* start-up
#     lists, TLS callbacks included, and .tls sections;
#   - the functions GCC generates for dynamic initialisation (_GLOBAL__sub_I_..., and
#     _GLOBAL__sub_D_... for destruction);
#   - a DllMain or DllEntryPoint of our own, which the Windows loader calls.
# Priorities 0 to 100 are reserved for the compiler's own start-up code; the sanitizers put
# their registration of globals there (.init_array.00099), so those lists are not ours.
#
# Looking at the objects rather than the linked library keeps the C runtime's own start-up
# code (crtbegin, the mingw DLL entry) out of the picture: what is left is exactly our code.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/plugin/check_no_load_code.sh NM OBJDUMP OBJECT...'
  echo 'Test: no code of the plug-in runs when it is loaded (run by CTest).'
  exit 0
fi

if [[ $# -lt 3 ]]; then
  echo "usage: $0 NM OBJDUMP OBJECT..." >&2
  exit 2
fi
nm=$1
objdump=$2
shift 2

failures=0
report() {
  echo "load-time code: $1: $2" >&2
  failures=$((failures + 1))
}

reserved_priority() {  # a numeric section suffix of at most 100
  [[ $1 =~ ^[0-9]+$ ]] && ((10#$1 <= 100))
}

for object in "$@"; do
  if [[ ! -f $object ]]; then
    report "$object" "no such object file"
    continue
  fi
  sections=$("$objdump" -h "$object" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
  if [[ -z $sections ]]; then
    report "$object" "$objdump listed no sections"
    continue
  fi
  while read -r section; do
    case $section in
      .init_array.* | .fini_array.*)
        reserved_priority "${section##*.}" || report "$object" "section $section"
        ;;
      .init_array | .fini_array | .preinit_array* | .ctors* | .dtors* | .init | .fini | \
        '.CRT$X'* | .tls*)
        report "$object" "section $section"
        ;;
    esac
  done <<<"$sections"

  # Defined symbols only; mingw prefixes C names with an underscore.
  while read -r symbol; do
    case $symbol in
      *_GLOBAL__sub_[ID]_000[0-9][0-9]_* | *_GLOBAL__sub_[ID]_00100_*) ;;
      *_GLOBAL__sub_[ID]_* | *_GLOBAL__[ID]_*)
        report "$object" "initialisation function $symbol"
        ;;
      DllMain | _DllMain@12 | DllMain@12 | DllEntryPoint | _DllEntryPoint@12 | DllEntryPoint@12)
        report "$object" "loader entry point $symbol"
        ;;
    esac
  done < <("$nm" --defined-only "$object" | awk 'NF >= 3 { print $3 }')
done

if ((failures != 0)); then
  echo "$failures finding(s) in $# object file(s)" >&2
  exit 1
fi
echo "no load-time code in $# object file(s)"
