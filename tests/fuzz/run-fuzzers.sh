#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, each on its seed
# corpus (tests/fuzz/corpus/<target>/ when present) in a scratch copy, JOBS
# targets at a time (default: one per processor; each target runs one process,
# so each still has a processor of its own for its whole time).
#   tests/fuzz/run-fuzzers.sh BUILD_DIR [SECONDS [JOBS]]
set -euo pipefail
build=$1
seconds=${2:-20}
jobs=${3:-$(nproc 2>/dev/null || echo 1)}
[ "$jobs" -ge 1 ] || jobs=1
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob

# fuzz_one BINARY: its log's tail on failure, and a failing status.
fuzz_one() {
  local bin=$1 name work dict=() rc=0
  name=$(basename "$bin")
  work=$(mktemp -d)
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/"; fi
  if [ -f "$here/$name.dict" ]; then dict=(-dict="$here/$name.dict"); fi
  "$bin" "$work" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
    >"$work.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "$name failed (status $rc):"
    tail -n 60 "$work.log"
  fi
  rm -rf "$work" "$work.log"
  return "$rc"
}

found=0
failed=0
running=0
for bin in "$build"/tests/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  found=1
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  echo "fuzzing $(basename "$bin") for ${seconds}s"
  fuzz_one "$bin" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$found" = 1 ] || echo "no fuzz targets built"
[ "$failed" = 0 ] || { echo "a fuzz target failed"; exit 1; }
