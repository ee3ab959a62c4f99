#!/usr/bin/env bash
# A WRD script with colours, cursor moves, a text-area clear, lyrics with
# escape sequences inside and Shift_JIS text, traced by the console, terminal
# and dumb tracers of the Windows build under wine and of the Linux build:
# the output must be byte-identical, and the console tracer must have
# consumed the lyric's escapes.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
win_check="$TOP/build-win/tests/windows/kestrune_wrd_tracer_check.exe"
lin_check="$TOP/build/tests/windows/kestrune_wrd_tracer_check"

printf '@STARTUP(427)\r\n@WMODE(11,0)\r\n@COLOR(17)\r\n@LOCATE(5,3)\r\nfirst line\r\n@TCLS(1,20,10,21,1,35)\r\n@COLOR(19)\r\nab\033[2;3Hcd\033[Kef\033[>5l\r\n\202\240\202\242\r\n@ESC(2J)\r\n@ESC(6n)\r\n@INKEY(3)\r\nwaiting\r\n@PAL(#3,0,1,2,3,4,5,6,7,8,9,a,b,c,d,e,f)\r\n@STOP\r\n' >"$tmp/song.wrd"
for letter in w t d; do
  timeout 120 wine "$win_check" "$(winpath "$tmp/song.mid")" "$letter" >"$tmp/win-$letter.out" 2>"$tmp/win-$letter.err" \
    || { cat "$tmp/win-$letter.err"; echo "kestrune_wrd_tracer_check.exe failed ($letter)"; exit 1; }
  "$lin_check" "$tmp/song.mid" "$letter" >"$tmp/lin-$letter.out" 2>"$tmp/lin-$letter.err" \
    || { cat "$tmp/lin-$letter.err"; echo "kestrune_wrd_tracer_check failed ($letter)"; exit 1; }
  cmp "$tmp/win-$letter.out" "$tmp/lin-$letter.out" \
    || { echo "tracer $letter: the Windows and Linux outputs differ"; od -c "$tmp/win-$letter.out" | head -40; exit 1; }
  echo "  tracer $letter: $(stat -c %s "$tmp/lin-$letter.out") bytes, identical ($(cat "$tmp/lin-$letter.err"))"
done
# The console tracer shows the lyric's letters, its line erase as blanks,
# and none of its other escapes.
erased="abcd$(printf '%25s' '')ef"
grep -qF "$erased" "$tmp/win-w.out" \
  || { echo "the console tracer did not consume the lyric's escapes"; od -c "$tmp/win-w.out" | head -40; exit 1; }
# Only the harmless CSI sequence of the two ESC commands reaches the screen.
grep -qF $'\033[2J' "$tmp/win-t.out" && ! grep -qF $'\033[6n' "$tmp/win-t.out" \
  || { echo "the terminal tracer let a report request through"; exit 1; }
