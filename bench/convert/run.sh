#!/usr/bin/env bash
# Conversion throughput: every song of the test data (tests/data/midi) rendered with the
# bundled instruments (the KESTRUNE.CFG next to the built program) to raw
# output, best of RUNS runs, as a multiple of real time, with the peak memory.
#   bench/convert/run.sh [SONG...]
# BUILD (default build), RATE (default 44100), RUNS (default 3) and
# KESTRUNE_DATA_DIR (default tests/data) may be set.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$top/build}
kestrune=$build/cli/kestrune
data=${KESTRUNE_DATA_DIR:-$top/tests/data}
rate=${RATE:-44100}
runs=${RUNS:-3}
[ -x "$kestrune" ] || { echo "no $kestrune: build first"; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)"; exit 2; }
songs=("$@")
if [ ${#songs[@]} -eq 0 ]; then
  shopt -s nullglob
  songs=("$data"/midi/*.mid "$data"/midi/*.kar)
fi
[ ${#songs[@]} -gt 0 ] || { echo "no songs (set KESTRUNE_DATA_DIR)"; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
home=$tmp/home
mkdir -p "$home"

total_audio=0
total_time=0
peak_all=0
printf '%-26s %9s %9s %10s %9s\n' song audio-s render-s x-realtime peak-KB
for song in "${songs[@]}"; do
  # The song's length as the loader reports it, in samples at the rate.
  samples=$(HOME=$home "$kestrune" -iDv -s "$rate" -Or -o /dev/null "$song" 2>&1 |
            sed -n 's/.* supported events, \([0-9]*\) samples.*/\1/p' | head -n 1)
  [ -n "$samples" ] || { echo "$song: no length reported"; continue; }
  best=""
  peak=0
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    HOME=$home /usr/bin/time -f '%M' -o "$tmp/mem" "$kestrune" -s "$rate" -Or -o /dev/null "$song" >/dev/null 2>&1
    end=$(date +%s%N)
    ns=$((end - start))
    if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
    m=$(tail -n 1 "$tmp/mem")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  audio=$(awk -v s="$samples" -v r="$rate" 'BEGIN{printf "%.2f", s / r}')
  secs=$(awk -v n="$best" 'BEGIN{printf "%.3f", n / 1e9}')
  printf '%-26s %9s %9s %10.1f %9d\n' "$(basename "$song")" "$audio" "$secs" \
    "$(awk -v a="$audio" -v t="$secs" 'BEGIN{print (t > 0) ? a / t : 0}')" "$peak"
  total_audio=$(awk -v a="$total_audio" -v b="$audio" 'BEGIN{print a + b}')
  total_time=$(awk -v a="$total_time" -v b="$secs" 'BEGIN{print a + b}')
  [ "$peak" -gt "$peak_all" ] && peak_all=$peak
done
printf 'total: %.1f s of audio in %.3f s: %.1f x real time; peak memory %d KB (rate %d, best of %d)\n' \
  "$total_audio" "$total_time" "$(awk -v a="$total_audio" -v t="$total_time" 'BEGIN{print (t > 0) ? a / t : 0}')" \
  "$peak_all" "$rate" "$runs"
