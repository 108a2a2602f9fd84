#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# make-manpage.sh PROGRAM VERSION DATE OUT: writes the manual page of mpadec-host to OUT, made
# from the program's own --help and the --help of each of its commands, so that the page says
# what the program says. VERSION and DATE (YYYY-MM-DD, the release date) go into the title line;
# nothing in the page depends on the time or the place of the build.
#
# The help texts have CLI11's layout: free text, "Usage: ..." lines, sections headed "Name:" and
# entries of two spaces, a term, two or more spaces and its description (or the description on
# lines of their own, indented further, when the term is long).
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: $0 PROGRAM VERSION DATE OUT" >&2
  exit 2
fi
program=$1
version=$2
date=$3
out=$4

main_help=$("$program" --help)
# The commands: the entries of the "Subcommands:" section, but "help", which prints the main text.
mapfile -t commands < <(awk '
  /^[A-Z][A-Za-z ]*:$/ { section = $0; next }
  section == "Subcommands:" && /^  [^ ]/ { if ($1 != "help") print $1 }
  /^$/ { section = "" }' <<<"$main_help")
if [[ ${#commands[@]} -eq 0 ]]; then
  echo "make-manpage: no commands found in $program --help" >&2
  exit 1
fi

# to_roff KIND FOOTER: one help text on stdin as man(7) source. KIND main: the description, the
# options and the commands; KIND command: the body of a command's part, without the text the
# main help ends with too, FOOTER.
to_roff() {
  FOOTER=$2 awk -v kind="$1" '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.\047]/) s = "\\&" s
      return s
    }
    # An entry: "  TERM  DESCRIPTION" or "  TERM" with the description on the next lines.
    function entry(line,    term, rest) {
      sub(/^  /, "", line)
      if (match(line, /   */)) {
        term = substr(line, 1, RSTART - 1)
        rest = substr(line, RSTART + RLENGTH)
      } else {
        term = line
        rest = ""
      }
      print ".TP"
      print "\\fB" esc(term) "\\fR"
      if (rest != "") print esc(rest)
    }
    { lines[NR] = $0 }
    END {
      footer = ENVIRON["FOOTER"]
      n = NR
      # The trailing text (after the last blank line) repeats in every command: leave it out.
      if (kind == "command" && footer != "") {
        text = ""
        for (i = n; i > 0 && lines[i] != ""; i--) text = lines[i] (text == "" ? "" : "\n") text
        if (text == footer) n = i - 1
      }
      section = ""
      text = 0
      described = 0
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^Usage: /) continue
        if (line ~ /^[A-Z][A-Za-z ]*:$/) {
          section = substr(line, 1, length(line) - 1)
          if (kind == "main" && section == "Subcommands") print ".SH COMMANDS"
          else if (kind == "main") print ".SH " toupper(section)
          else print ".PP\n" esc(line)
          text = 0
          continue
        }
        if (line == "") {
          section = ""
          text = 0
          continue
        }
        if (section != "" && line ~ /^  [^ ]/) {
          entry(line)
        } else if (section != "" && line ~ /^   /) {
          sub(/^ +/, "", line)
          print esc(line)
        } else {
          if (!text) {
            print (kind == "main" && !described) ? ".SH DESCRIPTION" : ".PP"
            described = 1
            text = 1
          }
          print esc(line)
        }
      }
    }'
}

footer=$(awk 'BEGIN { RS = "" } { last = $0 } END { print last }' <<<"$main_help")
helps=("$main_help")
for command in "${commands[@]}"; do
  helps+=("$("$program" "$command" --help)")
done

# synopsis: the "Usage:" lines, the program and the command in bold.
synopsis() {
  local help usage name rest first=1
  for help in "${helps[@]}"; do
    while read -r usage; do
      ((first)) || echo ".br"
      first=0
      read -r name rest <<<"${usage#Usage: }"
      if [[ $rest =~ ^([a-z][a-z-]*)( (.*))?$ ]]; then
        echo ".B ${name//-/\\-} ${BASH_REMATCH[1]//-/\\-}"
        rest=${BASH_REMATCH[3]}
      else
        echo ".B ${name//-/\\-}"
      fi
      [[ -z $rest ]] || echo "${rest//-/\\-}"
    done < <(grep '^Usage: ' <<<"$help")
  done
}

tmp=$(mktemp "$out.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
  echo ".\\\" Made by cmake/make-manpage.sh from mpadec-host --help; edit the help texts, not this."
  echo ".TH MPADEC-HOST 1 \"$date\" \"mpadec $version\" \"User Commands\""
  echo ".SH NAME"
  echo "mpadec\\-host \\- load the mpadec plug-in as a host does: list its decoders, probe and decode MPEG audio"
  echo ".SH SYNOPSIS"
  synopsis
  to_roff main "" <<<"$main_help"
  for i in "${!commands[@]}"; do
    echo ".SS ${commands[$i]}"
    to_roff command "$footer" <<<"${helps[$((i + 1))]}"
  done
} >"$tmp"
chmod 0644 "$tmp"
mv "$tmp" "$out"
