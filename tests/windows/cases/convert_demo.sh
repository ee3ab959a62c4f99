#!/usr/bin/env bash
# The same song converted to WAV by kestrune.exe under wine (with the
# KESTRUNE.CFG next to it, which names the bundled patches by a Windows path)
# and by the Linux build must give byte-identical files.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

songs=("$TOP/examples/demo.mid")
need_data "$data/midi/bossa.mid"
songs+=("$data/midi/bossa.mid")

for song in "${songs[@]}"; do
  name=$(basename "$song")
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -Ow -o "$(winpath "$tmp/win.wav")" "$(winpath "$song")" \
     >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "kestrune.exe failed on $name"; exit 1; }
  HOME="$tmp" "$lin_cli" -Ow -o "$tmp/lin.wav" "$song" >"$tmp/lin.log" 2>&1 \
    || { cat "$tmp/lin.log"; echo "kestrune failed on $name"; exit 1; }
  if grep -q "Couldn't load instrument\|No instrument mapped" "$tmp/win.log" &&
     ! grep -q "Couldn't load instrument\|No instrument mapped" "$tmp/lin.log"; then
    echo "kestrune.exe did not find the bundled patches:"; cat "$tmp/win.log"; exit 1
  fi
  cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name: the Windows and Linux WAV files differ"; exit 1; }
  echo "  $name: $(stat -c %s "$tmp/lin.wav") bytes, identical"
done
