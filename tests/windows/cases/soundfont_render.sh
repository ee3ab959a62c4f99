#!/usr/bin/env bash
# Songs rendered from the bundled General MIDI SoundFont alone (standing in
# front of the patches), by kestrune.exe under wine and by the Linux build,
# must give byte-identical WAV files; once plainly and once with the bank's
# filters and antialiasing, whose real arithmetic must agree too.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
bank="$TOP/instruments/soundfonts/sf_GMbank.sf2"

songs=("$TOP/examples/demo.mid")
need_data "$data/midi/city_blues_redfarn.mid"
songs+=("$data/midi/city_blues_redfarn.mid")

run() {  # label, bank options, extra options, song
  local label=$1 options=$2 extra=$3 song=$4 name
  name=$(basename "$song")
  printf 'soundfont %s %s\n' "$(winpath "$bank")" "$options" >"$tmp/win.cfg"
  printf 'soundfont %s %s\n' "$bank" "$options" >"$tmp/lin.cfg"
  # shellcheck disable=SC2086
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -c "$(winpath "$tmp/win.cfg")" $extra -Ow \
     -o "$(winpath "$tmp/win.wav")" "$(winpath "$song")" >"$tmp/win.log" 2>&1) \
    || { cat "$tmp/win.log"; echo "kestrune.exe failed on $name"; exit 1; }
  # shellcheck disable=SC2086
  HOME="$tmp" "$lin_cli" -c "$tmp/lin.cfg" $extra -Ow -o "$tmp/lin.wav" "$song" >"$tmp/lin.log" 2>&1 \
    || { cat "$tmp/lin.log"; echo "kestrune failed on $name"; exit 1; }
  if grep -q "soundfont file\|not a RIFF\|not a SoundFont" "$tmp/win.log"; then
    echo "kestrune.exe did not open the bank:"; cat "$tmp/win.log"; exit 1
  fi
  cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name ($label): the Windows and Linux WAV files differ"; exit 1; }
  echo "  $name ($label): $(stat -c %s "$tmp/lin.wav") bytes, identical"
}

for song in "${songs[@]}"; do run plain "" "" "$song"; done
run "filters, antialiasing" "cutoff=1 reso=1" "-a -s 22050" "${songs[-1]}"
