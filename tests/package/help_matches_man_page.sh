#!/usr/bin/env bash
# A program's --help and its manual page describe the same options: the long
# options (--name) that start a line of --help are those of the page's
# OPTIONS section.
# Usage: help_matches_man_page.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
long_options() { grep -oE -- '(^|[^-[:alnum:]])--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*' | sort -u; }

help=$(QT_QPA_PLATFORM=offscreen "$program" --help) || { echo "$program --help ended with status $?"; exit 1; }
in_help=$(grep -E -- '^ +(-[a-zA-Z], )?--[a-z]' <<<"$help" | sed -E 's/^ +(-[a-zA-Z], )?//; s/ .*//' | long_options)
# The page's OPTIONS section, without roff's font changes and with its minus signs (\-) as written.
in_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -E 's/\\f[BIRP]//g; s/\\-/-/g; s/\\&//g' | long_options)
[ -n "$in_help" ] || { echo "$program --help lists no option"; exit 1; }
only_help=$(comm -23 <(echo "$in_help") <(echo "$in_page"))
only_page=$(comm -13 <(echo "$in_help") <(echo "$in_page"))
[ -z "$only_help" ] || echo "only in $program --help:" $only_help
[ -z "$only_page" ] || echo "only in the OPTIONS of ${page##*/}:" $only_page
[ -z "$only_help$only_page" ] || exit 1
echo "${program##*/}: the same $(wc -l <<<"$in_help") long options in --help and ${page##*/}:" $in_help
