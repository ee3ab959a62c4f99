#!/usr/bin/env bash
# Songs converted with a pre-resampling cache small enough to be sorted and
# to skip copies, and without the cache, by kestrune.exe under wine and by
# the Linux build: the WAV files must be byte-identical. (The default cache
# is in every other conversion case.)
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

songs=("$TOP/examples/demo.mid")
need_data "$data/midi/keep_on_rolling.mid"
songs+=("$data/midi/keep_on_rolling.mid")

for song in "${songs[@]}"; do
  name=$(basename "$song")
  for opts in "-S 96k" "-S 0" "-s 44100 -S 512k"; do
    # shellcheck disable=SC2086
    (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" $opts -Ow -o "$(winpath "$tmp/win.wav")" \
       "$(winpath "$song")" >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "kestrune.exe failed on $name"; exit 1; }
    # shellcheck disable=SC2086
    HOME="$tmp" "$lin_cli" $opts -Ow -o "$tmp/lin.wav" "$song" >"$tmp/lin.log" 2>&1 \
      || { cat "$tmp/lin.log"; echo "kestrune failed on $name"; exit 1; }
    cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name ($opts): the Windows and Linux WAV files differ"; exit 1; }
    echo "  $name ($opts): $(stat -c %s "$tmp/lin.wav") bytes, identical"
  done
done
