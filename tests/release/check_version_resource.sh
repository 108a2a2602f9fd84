#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# check_version_resource.sh WRESTOOL FILE VERSION DESCRIPTION
#
# Reads the version resource of FILE (mpadec.dll or mpadec-host.exe) back the way Windows does (Explorer's Details tab,
# GetFileVersionInfo): extracts the one RT_VERSION resource with wrestool (icoutils), walks the
# VS_VERSIONINFO tree with its lengths and 32-bit alignment, and checks
#   - the fixed part: signature, file and product version VERSION.0 (MAJOR.MINOR.PATCH), a DLL
#     (.dll) or an application (.exe) for 32-bit Windows;
#   - the string table that the Translation entry points to: FileVersion and ProductVersion
#     VERSION, ProductName "mpadec", FileDescription DESCRIPTION, OriginalFilename the file's
#     own name, and the licence (GNU GPL, version 2 or later) in LegalCopyright.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo 'usage: tests/release/check_version_resource.sh WRESTOOL FILE VERSION DESCRIPTION'
  echo 'Test: the Windows version resource of FILE (run by CTest).'
  exit 0
fi

if [[ $# -ne 4 ]]; then
  echo "usage: $0 WRESTOOL FILE VERSION DESCRIPTION" >&2
  exit 2
fi
wrestool=$1
dll=$2
version=$3
description=$4
name=$(basename "$dll")
case $name in
  *.dll) want_type=2 type_name=VFT_DLL ;;
  *.exe) want_type=1 type_name=VFT_APP ;;
  *) echo "$0: $dll is neither .dll nor .exe" >&2; exit 2 ;;
esac

fail() {
  echo "check_version_resource: $dll: $*" >&2
  exit 1
}

[[ -f $dll ]] || fail "no such file"
command -v "$wrestool" >/dev/null ||
  fail "$wrestool not found (Debian package icoutils; scripts/deps installs it)"
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || fail "version $version is not MAJOR.MINOR.PATCH"
want_major=${BASH_REMATCH[1]}
want_minor=${BASH_REMATCH[2]}
want_patch=${BASH_REMATCH[3]}

listing=$("$wrestool" -l --type=16 "$dll")
count=$(grep -c -- '--type=16' <<<"$listing" || true)
[[ $count -eq 1 ]] || fail "$count version resources, expected one: $listing"

mapfile -t b < <("$wrestool" -x --raw --type=16 "$dll" | od -An -v -tu1 | tr -s ' ' '\n' |
  grep -v '^$')
size=${#b[@]}
((size >= 6)) || fail "version resource of $size bytes"

u16() { echo $((b[$1] | b[$1 + 1] << 8)); }
u32() { echo $((b[$1] | b[$1 + 1] << 8 | b[$1 + 2] << 16 | b[$1 + 3] << 24)); }
align4() { echo $((($1 + 3) & ~3)); }

# wstring OFFSET END: the NUL-terminated UTF-16LE string at OFFSET, read no further than END;
# sets str and str_end (the offset after the terminating NUL).
wstring() {
  local o=$1 end=$2 c
  str=
  while :; do
    ((o + 1 < end)) || fail "string at $1 runs past its node"
    c=$(u16 "$o")
    o=$((o + 2))
    ((c == 0)) && break
    if ((c >= 32 && c < 127)); then
      str+=$(printf "\\x$(printf %02x "$c")")
    else
      str+='?'
    fi
  done
  str_end=$o
}

# node OFFSET LIMIT PATH: checks the node at OFFSET against its parent's end LIMIT, records text
# values as values[PATH/KEY] and binary values as the offset in binary[PATH/KEY], and walks its
# children. Sets node_end.
declare -A values binary
node() {
  local o=$1 limit=$2 path=$3
  local length value_length type key value_start children end
  ((o + 6 <= limit)) || fail "node at $o runs past its parent (end $limit)"
  length=$(u16 "$o")
  value_length=$(u16 $((o + 2)))
  type=$(u16 $((o + 4)))
  end=$((o + length))
  ((length >= 6 && end <= limit)) || fail "node at $o: length $length, parent ends at $limit"
  wstring $((o + 6)) "$end"
  key=$str
  value_start=$(align4 "$str_end")
  if ((type == 1)); then
    # Text: the value length counts UTF-16 units, its NUL included.
    if ((value_length > 0)); then
      wstring "$value_start" "$end"
      values["$path/$key"]=$str
      children=$(align4 "$str_end")
    else
      values["$path/$key"]=
      children=$value_start
    fi
  elif ((type == 0)); then
    ((value_start + value_length <= end)) || fail "value of $path/$key runs past its node"
    binary["$path/$key"]=$value_start:$value_length
    children=$(align4 $((value_start + value_length)))
  else
    fail "node $path/$key has type $type (0 or 1 expected)"
  fi
  while ((children < end)); do
    node "$children" "$end" "$path/$key"
    children=$(align4 "$node_end")
  done
  node_end=$end
}

root_length=$(u16 0)
((root_length == size)) || fail "VS_VERSIONINFO says $root_length bytes, the resource has $size"
node 0 "$size" ""

[[ -n ${binary[/VS_VERSION_INFO]:-} ]] || fail "no VS_VERSION_INFO root"
fixed=${binary[/VS_VERSION_INFO]%%:*}
fixed_length=${binary[/VS_VERSION_INFO]##*:}
((fixed_length == 52)) || fail "VS_FIXEDFILEINFO of $fixed_length bytes, expected 52"

hex() { printf '0x%08x' "$1"; }
signature=$(u32 "$fixed")
[[ $(hex "$signature") == 0xfeef04bd ]] || fail "fixed info signature $(hex "$signature")"
want_ms=$((want_major << 16 | want_minor))
want_ls=$((want_patch << 16))
for field in file:8 product:16; do
  at=$((fixed + ${field#*:}))
  ms=$(u32 "$at")
  ls=$(u32 $((at + 4)))
  have=$((ms >> 16)).$((ms & 0xffff)).$((ls >> 16)).$((ls & 0xffff))
  [[ $ms -eq $want_ms && $ls -eq $want_ls ]] ||
    fail "fixed ${field%%:*} version $have, expected $version.0"
done
file_os=$(u32 $((fixed + 32)))
file_type=$(u32 $((fixed + 36)))
[[ $(hex "$file_os") == 0x00040004 ]] || fail "FILEOS $(hex "$file_os"), expected VOS_NT_WINDOWS32"
((file_type == want_type)) || fail "FILETYPE $file_type, expected $want_type ($type_name)"

# Windows looks up the strings in the table named by the first Translation entry (language and
# code page), so that table must exist.
translation=${binary[/VS_VERSION_INFO/VarFileInfo/Translation]:-}
[[ -n $translation ]] || fail "no VarFileInfo/Translation"
((${translation##*:} >= 4)) || fail "empty Translation"
t=${translation%%:*}
table=$(printf '%04X%04X' "$(u16 "$t")" "$(u16 $((t + 2)))")
strings=/VS_VERSION_INFO/StringFileInfo/$table
found=0
for k in "${!values[@]}"; do
  [[ $k == "$strings"/* ]] && found=1
done
((found)) || fail "no string table $table, which Translation names"

expect() {
  local key=$1 want=$2 have
  [[ -v values["$strings/$key"] ]] || fail "no $key in string table $table"
  have=${values["$strings/$key"]}
  [[ $have == "$want" ]] || fail "$key is \"$have\", expected \"$want\""
}
expect FileVersion "$version"
expect ProductVersion "$version"
expect ProductName "mpadec"
expect FileDescription "$description"
expect OriginalFilename "$name"
[[ -v values["$strings/LegalCopyright"] ]] || fail "no LegalCopyright"
copyright=${values["$strings/LegalCopyright"]}
[[ $copyright == *GPL* && ($copyright == *"version 2 or later"* ||
  $copyright == *"GPL-2.0-or-later"*) ]] ||
  fail "LegalCopyright \"$copyright\" does not name the GNU GPL, version 2 or later"

echo "$dll: version resource $version, table $table:"
for k in $(printf '%s\n' "${!values[@]}" | grep "^$strings/" | LC_ALL=C sort); do
  echo "  ${k#"$strings"/} = ${values[$k]}"
done
