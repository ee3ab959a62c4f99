#!/usr/bin/env bash
# Every effect switched on explicitly (whole-output reverb, a fixed chorus
# level, rotating output delay, noise shaping of 8-bit output; the mono
# reverb; mode 2 with the right-channel delay): kestrune.exe under wine and
# the Linux build must write byte-identical files.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

# A song longer than one turn of the rotating delay (24 s).
song="$data/midi/bossa.mid"
need_data "$song"
name=$(basename "$song")

runs=(
  "-EFreverb=1,90 -EFchorus=1,64 -EFdelay=b,30 -EFns=4 -Ow8"
  "-EFreverb=1 -EFchorus=2 -OwM"
  "-EFreverb=2 -EFdelay=r,10 -EFns=2 -Ow"
)
for opts in "${runs[@]}"; do
  # shellcheck disable=SC2086
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" $opts -o "$(winpath "$tmp/win.wav")" "$(winpath "$song")" \
     >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "kestrune.exe failed on $name ($opts)"; exit 1; }
  # shellcheck disable=SC2086
  HOME="$tmp" "$lin_cli" $opts -o "$tmp/lin.wav" "$song" >"$tmp/lin.log" 2>&1 \
    || { cat "$tmp/lin.log"; echo "kestrune failed on $name ($opts)"; exit 1; }
  cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name ($opts): the Windows and Linux WAV files differ"; exit 1; }
  echo "  $name $opts: $(stat -c %s "$tmp/lin.wav") bytes, identical"
done
