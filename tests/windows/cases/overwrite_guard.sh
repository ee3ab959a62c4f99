#!/usr/bin/env bash
# kestrune.exe refuses an output file that is the song it plays, also when the
# output names it in another letter case (the same file on Windows), and a
# per-song output that would land on its own song; the song stays as it was.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

cp "$TOP/examples/demo.mid" "$tmp/song.mid"
cp "$TOP/examples/demo.mid" "$tmp/x.wav"
for args in "-Ow -o SONG.MID song.mid" "-Or -o .\\Song.mid song.mid" "-Ow X.WAV"; do
  set +e
  # shellcheck disable=SC2086
  (cd "$tmp" && HOME="$tmp" timeout 120 wine "$win_cli" $args >"$tmp/win.log" 2>&1)
  rc=$?
  set -e
  [ "$rc" -ne 0 ] || { cat "$tmp/win.log"; echo "$args: kestrune.exe ended with success"; exit 1; }
  grep -q "not written" "$tmp/win.log" || { cat "$tmp/win.log"; echo "$args: no refusal message"; exit 1; }
  cmp "$TOP/examples/demo.mid" "$tmp/song.mid" || { echo "$args: song.mid was changed"; exit 1; }
  cmp "$TOP/examples/demo.mid" "$tmp/x.wav" || { echo "$args: x.wav was changed"; exit 1; }
  echo "  $args: refused, the song is intact"
done
