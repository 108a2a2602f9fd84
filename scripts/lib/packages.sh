#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# scripts/lib/packages.sh [GROUP...]: prints the Debian packages of the named groups of
# scripts/apt-packages.txt, one a line, in the list's order; with no GROUP, those of every group
# not marked "on request". A package named by several groups is printed once. An unknown group
# is an error.
set -euo pipefail

list=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/apt-packages.txt
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  echo "usage: $0 [GROUP...]: the packages of the groups in $list (all with none)"
  exit 0
fi

# One "GROUP PACKAGE DEFAULT" line per package (DEFAULT: 1 unless the group is on request).
table=$(sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$list" | awk '
  $0 == "" { next }
  /^\[[a-z0-9-]+\]( +on +request)?$/ {
    group = substr($1, 2, length($1) - 2)
    default = NF == 1
    next
  }
  group == "" || NF != 1 {
    print "apt-packages.txt: not a group header nor a package after one: " $0 > "/dev/stderr"
    exit 1
  }
  { print group, $0, default }')

if [[ $# -eq 0 ]]; then
  awk '$3 == 1 && !seen[$2]++ { print $2 }' <<<"$table"
  exit 0
fi
for group in "$@"; do
  if [[ ! $group =~ ^[a-z0-9-]+$ ]] || ! grep -q "^$group " <<<"$table"; then
    echo "packages: no group [$group] in $list" >&2
    exit 1
  fi
done
awk -v groups=" $* " 'index(groups, " " $1 " ") && !seen[$2]++ { print $2 }' <<<"$table"
