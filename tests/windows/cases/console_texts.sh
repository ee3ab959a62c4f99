#!/usr/bin/env bash
# Texts whose lines end in "\r\n" (the help text, the -D range error) come out
# of kestrune.exe with one line end each, the bytes the Linux build writes;
# and a "dir:" folder gives its songs in the byte order of their names on
# both builds.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
cd "$tmp"

# The help: the same bytes as on Linux, apart from the program's name.
HOME="$tmp" "$lin_cli" -h >lin_help.txt
HOME="$tmp" timeout 300 wine "$win_cli" -h >win_help.txt 2>/dev/null
if grep -q $'\r\r' win_help.txt; then echo "the help text has doubled line ends"; exit 1; fi
usage() { sed 's/^  [^ ]* \[options\] filename/  PROGRAM [options] filename/' "$1"; }
cmp <(usage lin_help.txt) <(usage win_help.txt) || { echo "the help texts differ"; exit 1; }
echo "  -h: $(wc -l <win_help.txt) lines, each ending once, as on Linux"

# The range error of -D ends its line once.
HOME="$tmp" timeout 300 wine "$win_cli" -D 40 none.mid >/dev/null 2>win_err.txt || true
grep -q $'^Drum channel must be between 1 and 32, or between -1 and -32, or 0\r$' win_err.txt \
  || { cat win_err.txt; echo "-D: no range error ending in one line end"; exit 1; }
if grep -q $'\r\r' win_err.txt; then echo "-D: the range error has doubled line ends"; exit 1; fi
echo "  -D 40: the range error ends once"

# A folder lists in name order: the same play order on both builds.
mkdir folder
for n in b.mid A.mid _c.mid a.mid 9.mid; do cp "$TOP/examples/demo.mid" "folder/$n"; done
order() { tr -d '\r' | grep -a '^==== ' | sed 's/ ====$//; s/.*[\\/]//' | tr '\n' ' '; }
lin=$(HOME="$tmp" "$lin_cli" -Ol dir:folder 2>/dev/null | order)
win=$(HOME="$tmp" timeout 300 wine "$win_cli" -Ol "dir:$(winpath "$tmp/folder")" 2>/dev/null | order)
[ "$lin" = "9.mid A.mid _c.mid a.mid b.mid " ] || { echo "Linux order: $lin"; exit 1; }
[ "$win" = "$lin" ] || { echo "Windows order: $win, Linux order: $lin"; exit 1; }
echo "  dir: $win"
