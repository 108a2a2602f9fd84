#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# make-manpage.sh PROGRAM VERSION DATE TEMPLATE OUT: writes the manual page of mpadec-host to
# OUT: TEMPLATE (cmake/mpadec-host.1.in) with its lines @SYNOPSIS@, @DESCRIPTION@, @OPTIONS@ and
# @COMMANDS@ made from the program's own --help and the --help of each of its commands, so that
# the page says what the program says. Every option that the template's own text names must be
# one that a --help lists, or the page is not written. VERSION and DATE (YYYY-MM-DD, the release
# date) go into the title line; nothing in the page depends on the time or the place of the
# build.
#
# The help texts have CLI11's layout: free text, "Usage: ..." lines, sections headed "Name:" and
# entries of two spaces, a term, two or more spaces and its description (or the description on
# lines of their own, indented further, when the term is long).
set -euo pipefail

usage() {
  echo "usage: cmake/make-manpage.sh PROGRAM VERSION DATE TEMPLATE OUT"
  echo "Writes the manual page OUT from TEMPLATE and the --help texts of PROGRAM (mpadec-host)."
}
case ${1:-} in
  -h | --help) usage; exit 0 ;;
esac
if [[ $# -ne 5 ]]; then
  usage >&2
  exit 2
fi
program=$1
version=$2
date=$3
template=$4
out=$5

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

# to_roff KIND FOOTER: one help text on stdin as man(7) source. KIND description, options or
# commands: that part of the main help (its free text up to the first section, the entries of
# "Options:", those of "Subcommands:"); KIND command: the body of a command's part, without the
# text the main help ends with too, FOOTER.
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
      # The main help: only the part asked for.
      want = kind == "options" ? "Options" : kind == "commands" ? "Subcommands" : ""
      section = ""
      sections = 0
      text = 0
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^Usage: /) continue
        if (line ~ /^[A-Z][A-Za-z ]*:$/) {
          section = substr(line, 1, length(line) - 1)
          sections++
          if (kind == "command") print ".PP\n" esc(line)
          text = 0
          continue
        }
        if (line == "") {
          section = ""
          text = 0
          continue
        }
        if (kind != "command") {
          if (kind == "description" && (section != "" || sections > 0)) continue
          if (kind != "description" && section != want) continue
        }
        if (section != "" && line ~ /^  [^ ]/) {
          entry(line)
        } else if (section != "" && line ~ /^   /) {
          sub(/^ +/, "", line)
          print esc(line)
        } else {
          if (!text && (kind != "description" || printed)) print ".PP"
          printed = 1
          text = 1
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

# The options that the template's text names (\-\-name, \fB\-x\fR) must be options of a --help.
all_help=$(printf '%s\n' "${helps[@]}")
missing=()
while read -r option; do
  case $option in
    --*) grep -Eq -- "(^|[ ,])$option([ ,]|$)" <<<"$all_help" || missing+=("$option") ;;
    *) grep -Eq -- "^  $option," <<<"$all_help" || missing+=("$option") ;;
  esac
done < <(grep -v '^\.\\"' "$template" |
  grep -oE '\\-\\-[a-z][a-z0-9-]*|\\fB\\-[a-zA-Z]\\fR' |
  sed -e 's/\\fB//; s/\\fR//; s/\\-/-/g; s/\\//g' | sort -u)
if [[ ${#missing[@]} -ne 0 ]]; then
  echo "make-manpage: $template names options that no --help of $program lists: ${missing[*]}" >&2
  exit 1
fi

tmp=$(mktemp "$out.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
  echo ".\\\" Made by cmake/make-manpage.sh from cmake/mpadec-host.1.in and mpadec-host --help."
  while IFS= read -r line; do
    case $line in
      '.\"'*) ;;
      @SYNOPSIS@) synopsis ;;
      @DESCRIPTION@) to_roff description "" <<<"$main_help" ;;
      @OPTIONS@) to_roff options "" <<<"$main_help" ;;
      @COMMANDS@)
        to_roff commands "" <<<"$main_help"
        for i in "${!commands[@]}"; do
          echo ".SS ${commands[$i]}"
          to_roff command "$footer" <<<"${helps[$((i + 1))]}"
        done
        ;;
      *) line=${line//@VERSION@/$version}; echo "${line//@DATE@/$date}" ;;
    esac
  done <"$template"
} >"$tmp"
if grep -q '@[A-Z]*@' "$tmp"; then
  echo "make-manpage: $template has a placeholder left" >&2
  exit 1
fi
chmod 0644 "$tmp"
mv "$tmp" "$out"
