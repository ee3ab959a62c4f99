#!/usr/bin/env bash
# SoundFont 3 banks in both builds: every instrument of the bundled bank made
# SoundFont 3 by sf3convert (at the smallest and the best Vorbis quality), and
# of the MuseScore General Lite bank (a Debian package), must decode to the
# same data on Windows (under wine) and on Linux; and songs rendered from them
# by kestrune.exe and by the Linux build must give byte-identical WAV files.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
win_check="$TOP/build-win/tests/windows/kestrune_font_samples_check.exe"
lin_check="$TOP/build/tests/windows/kestrune_font_samples_check"

if ! command -v sf3convert >/dev/null 2>&1; then
  echo "  sf3convert is not installed (scripts/setup-debian.sh installs it): skipped"
  exit 0
fi
banks=()
for q in -0.1 1.0; do
  sf3convert -z -q "$q" "$TOP/instruments/soundfonts/sf_GMbank.sf2" "$tmp/gm$q.sf3" >/dev/null 2>&1 \
    || { echo "sf3convert failed"; exit 1; }
  banks+=("$tmp/gm$q.sf3")
done
lite=/usr/share/sounds/sf3/MuseScore_General_Lite.sf3
[ -f "$lite" ] || { echo "$lite is not installed (package musescore-general-soundfont-small; scripts/setup-debian.sh installs it)"; exit 1; }
banks+=("$lite")

for bank in "${banks[@]}"; do
  name=$(basename "$bank")
  timeout 600 wine "$win_check" "$(winpath "$bank")" >"$tmp/win.sum" 2>"$tmp/win.err" \
    || { cat "$tmp/win.err"; tail -n 1 "$tmp/win.sum"; echo "kestrune_font_samples_check.exe failed on $name"; exit 1; }
  "$lin_check" "$bank" >"$tmp/lin.sum" 2>"$tmp/lin.err" \
    || { cat "$tmp/lin.err"; tail -n 1 "$tmp/lin.sum"; echo "kestrune_font_samples_check failed on $name"; exit 1; }
  cmp -s "$tmp/win.sum" "$tmp/lin.sum" \
    || { diff "$tmp/win.sum" "$tmp/lin.sum" | head -20; echo "$name: the builds decode differently"; exit 1; }
  echo "  $name: $(tail -n 1 "$tmp/lin.sum"), identical"
done

songs=("$TOP/examples/demo.mid")
need_data "$data/midi/city_blues_redfarn.mid"
songs+=("$data/midi/city_blues_redfarn.mid")
render() {  # bank, song
  local bank=$1 song=$2 name
  name="$(basename "$song") with $(basename "$bank")"
  printf 'soundfont %s\n' "$(winpath "$bank")" >"$tmp/win.cfg"
  printf 'soundfont %s\n' "$bank" >"$tmp/lin.cfg"
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -c "$(winpath "$tmp/win.cfg")" -Ow \
     -o "$(winpath "$tmp/win.wav")" "$(winpath "$song")" >"$tmp/win.log" 2>&1) \
    || { cat "$tmp/win.log"; echo "kestrune.exe failed on $name"; exit 1; }
  HOME="$tmp" "$lin_cli" -c "$tmp/lin.cfg" -Ow -o "$tmp/lin.wav" "$song" >"$tmp/lin.log" 2>&1 \
    || { cat "$tmp/lin.log"; echo "kestrune failed on $name"; exit 1; }
  if grep -q "soundfont file\|not a RIFF\|not a SoundFont\|Vorbis" "$tmp/win.log"; then
    echo "kestrune.exe did not play the bank:"; cat "$tmp/win.log"; exit 1
  fi
  cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name: the Windows and Linux WAV files differ"; exit 1; }
  echo "  $name: $(stat -c %s "$tmp/lin.wav") bytes, identical"
}
for song in "${songs[@]}"; do render "${banks[0]}" "$song"; done
render "$lite" "${songs[-1]}"
