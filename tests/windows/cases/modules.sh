#!/usr/bin/env bash
# Tracker modules through kestrune.exe under wine and through the Linux
# build: the WAV files, and the MIDI files and sample maps of -Om, must be
# byte-identical.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
shopt -s nullglob
modules=("$data"/modules/*.*)
if [ ${#modules[@]} -eq 0 ]; then
  echo "no modules in $data/modules: the test data (tests/data, KESTRUNE_DATA_DIR) is missing"
  exit 1
fi

for module in "${modules[@]}"; do
  name=$(basename "$module")
  base=${name%.*}
  mkdir -p "$tmp/win" "$tmp/lin"
  cp "$module" "$tmp/win/$name"
  cp "$module" "$tmp/lin/$name"
  (cd "$tmp" && HOME="$tmp" timeout 300 wine "$win_cli" -Ow -o "$(winpath "$tmp/win.wav")" "$(winpath "$module")" \
     >"$tmp/win.log" 2>&1) || { cat "$tmp/win.log"; echo "kestrune.exe failed on $name"; exit 1; }
  HOME="$tmp" "$lin_cli" -Ow -o "$tmp/lin.wav" "$module" >"$tmp/lin.log" 2>&1 \
    || { cat "$tmp/lin.log"; echo "kestrune failed on $name"; exit 1; }
  cmp "$tmp/win.wav" "$tmp/lin.wav" || { echo "$name: the Windows and Linux WAV files differ"; exit 1; }
  (cd "$tmp/win" && HOME="$tmp" timeout 300 wine "$win_cli" -Om "$name" >"$tmp/win.log" 2>&1) \
    || { cat "$tmp/win.log"; echo "kestrune.exe -Om failed on $name"; exit 1; }
  (cd "$tmp/lin" && HOME="$tmp" "$lin_cli" -Om "$name" >"$tmp/lin.log" 2>&1) \
    || { cat "$tmp/lin.log"; echo "kestrune -Om failed on $name"; exit 1; }
  cmp "$tmp/win/$base.mid" "$tmp/lin/$base.mid" || { echo "$name: the MIDI files differ"; exit 1; }
  # The sample maps differ only in line ends, if at all.
  cmp <(tr -d '\r' <"$tmp/win/$base.m2m") "$tmp/lin/$base.m2m" || { echo "$name: the sample maps differ"; exit 1; }
  echo "  $name: WAV $(stat -c %s "$tmp/lin.wav") bytes, MIDI $(stat -c %s "$tmp/lin/$base.mid") bytes, identical"
  rm -rf "$tmp/win" "$tmp/lin" "$tmp/win.wav" "$tmp/lin.wav"
done
