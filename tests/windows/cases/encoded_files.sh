#!/usr/bin/env bash
# FLAC and Ogg Vorbis files written by kestrune.exe under wine and by the
# Linux build: the FLAC files hold the same samples with the same MD5
# signature in their headers (their bytes may differ where libFLAC chooses
# code by processor; the case says whether they do), and the Ogg Vorbis files
# decode to the same length.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

songs=("$TOP/examples/demo.mid")
need_data "$data/midi/bossa.mid"
songs+=("$data/midi/bossa.mid")

for song in "${songs[@]}"; do
  name=$(basename "$song")
  for ext in flac ogg; do
    mode=F; [ "$ext" = ogg ] && mode=v
    (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" "-O$mode" -o "$(winpath "$tmp/win.$ext")" "$(winpath "$song")" \
       >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "kestrune.exe -O$mode failed on $name"; exit 1; }
    HOME="$tmp" "$lin_cli" "-O$mode" -o "$tmp/lin.$ext" "$song" >"$tmp/lin.log" 2>&1 \
      || { cat "$tmp/lin.log"; echo "kestrune -O$mode failed on $name"; exit 1; }
    same="differ"; cmp -s "$tmp/win.$ext" "$tmp/lin.$ext" && same="identical"
    if [ "$ext" = flac ]; then
      flac -s -t "$tmp/win.flac" || { echo "$name: the Windows FLAC file does not decode"; exit 1; }
      sig_win=$(metaflac --show-md5sum --show-total-samples "$tmp/win.flac")
      sig_lin=$(metaflac --show-md5sum --show-total-samples "$tmp/lin.flac")
      [ "$sig_win" = "$sig_lin" ] || { echo "$name: the FLAC headers differ: $sig_win / $sig_lin"; exit 1; }
      pcm_win=$(sox "$tmp/win.flac" -t raw - | md5sum)
      pcm_lin=$(sox "$tmp/lin.flac" -t raw - | md5sum)
      [ "$pcm_win" = "$pcm_lin" ] || { echo "$name: the FLAC files hold different samples"; exit 1; }
      echo "  $name.flac: same samples and MD5 signature, bytes $same"
    else
      oggdec -Q -R -o "$tmp/win.raw" "$tmp/win.ogg" && oggdec -Q -R -o "$tmp/lin.raw" "$tmp/lin.ogg" \
        || { echo "$name: an Ogg Vorbis file does not decode"; exit 1; }
      [ "$(stat -c %s "$tmp/win.raw")" = "$(stat -c %s "$tmp/lin.raw")" ] \
        || { echo "$name: the Ogg Vorbis files decode to different lengths"; exit 1; }
      echo "  $name.ogg: same length, bytes $same"
    fi
  done
done
