#!/usr/bin/env bash
# The instrument-usage listing (-Ol) of the same songs by kestrune.exe under
# wine and by the Linux build must agree line for line (the song names aside,
# which each system writes its own way).
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

songs=("$TOP/examples/demo.mid")
need_data "$data/midi/keep_on_rolling.mid"
songs+=("$data/midi/keep_on_rolling.mid")

for song in "${songs[@]}"; do
  name=$(basename "$song")
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -Ol "$(winpath "$song")" 2>/dev/null | tr -d '\r' \
     | sed 's/^==== .* ====$/==== song ====/' >"$tmp/win.txt") || { echo "kestrune.exe -Ol failed on $name"; exit 1; }
  HOME="$tmp" "$lin_cli" -Ol "$song" 2>/dev/null | sed 's/^==== .* ====$/==== song ====/' >"$tmp/lin.txt" \
    || { echo "kestrune -Ol failed on $name"; exit 1; }
  grep -q '^Tonebank ' "$tmp/lin.txt" || { echo "$name: the Linux listing lists no program"; cat "$tmp/lin.txt"; exit 1; }
  diff "$tmp/win.txt" "$tmp/lin.txt" || { echo "$name: the Windows and Linux listings differ"; exit 1; }
  echo "  $name: $(wc -l <"$tmp/lin.txt") lines, identical"
done
