#!/usr/bin/env bash
# Batch conversion through kestrune.exe under wine: --jobs 2 over three songs
# and a broken one writes the same files as the Linux build, names the broken
# song and exits non-zero.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
mkdir -p "$tmp/win" "$tmp/lin"

songs=("$TOP/examples/demo.mid")
for s in bossa bill-bailey; do need_data "$data/midi/$s.mid"; songs+=("$data/midi/$s.mid"); done
for d in win lin; do
  for s in "${songs[@]}"; do cp "$s" "$tmp/$d/"; done
  printf 'not a song' >"$tmp/$d/broken.mid"
done
names=()
for s in "${songs[@]}"; do names+=("$(basename "$s")"); done

status=0
(cd "$tmp/win" && HOME="$tmp" timeout 300 wine "$win_cli" --jobs 2 -Ow "${names[@]}" broken.mid >"$tmp/win.log" 2>&1) \
  || status=$?
[ "$status" -ne 0 ] || { cat "$tmp/win.log"; echo "kestrune.exe --jobs succeeded with a broken song"; exit 1; }
grep -q "failed: broken.mid" "$tmp/win.log" || { cat "$tmp/win.log"; echo "the summary does not name the broken song"; exit 1; }
grep -q "${#names[@]} of $((${#names[@]} + 1)) files converted" "$tmp/win.log" \
  || { cat "$tmp/win.log"; echo "the summary does not count the songs"; exit 1; }
(cd "$tmp/lin" && HOME="$tmp" "$lin_cli" -Ow "${names[@]}" >"$tmp/lin.log" 2>&1) || { cat "$tmp/lin.log"; exit 1; }
for n in "${names[@]}"; do
  w="${n%.mid}.wav"
  cmp "$tmp/win/$w" "$tmp/lin/$w" || { echo "$w: the Windows worker and the Linux run differ"; exit 1; }
  echo "  $w: $(stat -c %s "$tmp/lin/$w") bytes, identical"
done
