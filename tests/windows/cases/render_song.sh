#!/usr/bin/env bash
# The renderer API's example, render_song.exe against kestrune.dll under wine
# and render_song against libkestrune.so, on a song with the patches of the
# configuration beside the library, a song with the bundled SoundFont in front
# of them and a tracker module, with no -c: the WAV files must be
# byte-identical, and their samples those the Linux kestrune -Ow writes with
# the same options.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
win_song="$TOP/build-win/examples/render_song.exe"
lin_song="$TOP/build/examples/render_song"
need_data "$data/midi/bossa.mid" "$data/midi/city_blues_redfarn.mid" "$data/modules/cinderella_clown.mod"
# The bundled bank under a name of its own, so that it registers anew, in
# front of the patches (the configuration already has it behind them).
ln -s "$TOP/instruments/soundfonts/sf_GMbank.sf2" "$tmp/front.sf2"

run() {  # label, song, options as the command's words (BANK: the bank, by each build's own path)
  local label=$1 song=$2 name word win_text="" lin_text="" lin_words=()
  shift 2
  name=$(basename "$song")
  # The renderer takes the options as one text, each word in double quotes;
  # -x reads backslashes as escapes, so the Windows path keeps its slashes.
  for word in "$@"; do
    win_text+=" \"${word//BANK/Z:$tmp/front.sf2}\""
    lin_text+=" \"${word//BANK/$tmp/front.sf2}\""
    lin_words+=("${word//BANK/$tmp/front.sf2}")
  done
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_song" -o "$win_text" "$(winpath "$song")" \
     "$(winpath "$tmp/win.wav")" >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "render_song.exe failed on $name"; exit 1; }
  (cd "$tmp" && HOME="$tmp" "$lin_song" -o "$lin_text" "$song" "$tmp/lin.wav" >"$tmp/lin.log" 2>&1) \
    || { cat "$tmp/lin.log"; echo "render_song failed on $name"; exit 1; }
  (cd "$tmp" && HOME="$tmp" "$lin_cli" "${lin_words[@]}" -Ow -o "$tmp/cli.wav" "$song" >"$tmp/cli.log" 2>&1) \
    || { cat "$tmp/cli.log"; echo "kestrune failed on $name"; exit 1; }
  if grep -q "Couldn't load instrument\|No instrument mapped\|soundfont file" "$tmp/win.log" &&
     ! grep -q "Couldn't load instrument\|No instrument mapped\|soundfont file" "$tmp/lin.log"; then
    echo "render_song.exe did not find the instruments:"; cat "$tmp/win.log"; exit 1
  fi
  cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name ($label): the Windows and Linux WAV files differ"; exit 1; }
  # Both write the 44-byte header of plain PCM; the samples follow it.
  cmp <(tail -c +45 "$tmp/lin.wav") <(tail -c +45 "$tmp/cli.wav") ||
    { echo "$name ($label): render_song and kestrune -Ow wrote different samples"; exit 1; }
  echo "  $name ($label): $(stat -c %s "$tmp/lin.wav") bytes, identical"
}

run "patches, -s 44100" "$data/midi/bossa.mid" -s 44100
run "SoundFont, -a -s 22050" "$data/midi/city_blues_redfarn.mid" -x "soundfont BANK" -a -s 22050
run "module, -s 48000" "$data/modules/cinderella_clown.mod" -s 48000
