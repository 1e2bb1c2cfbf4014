#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++-16 (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for the given
# number of seconds, several at once, printing executions, coverage and
# findings per target. Exits non-zero when any target found something.
#
#   scripts/fuzz.sh [seconds] [target...]     (default: 600 s, every target)
#
# FUZZ_PARALLEL caps the targets run at once (default: half the cores, at
# most 5); NINJA_JOBS the build jobs. Each target grows its corpus in
# build-fuzz/corpus/<name> from the seeds in fuzz/corpus/<name>; crash, leak,
# time-out and out-of-memory inputs land in build-fuzz/findings/<name>/ and
# the libFuzzer output in build-fuzz/logs/<name>.log.
source "$(dirname "$0")/lib.sh"

SECONDS_PER_TARGET="${1:-600}"
shift || true
BUILD="$ROOT/build-fuzz"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$ROOT"/fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi
for name in "${targets[@]}"; do
  [ -f "$ROOT/fuzz/${name}_fuzz.cpp" ] || { log "no fuzz target \"$name\" (fuzz/${name}_fuzz.cpp)"; exit 2; }
done

WITH_FUZZ_TOOLS=1 "$ROOT/scripts/setup.sh" --packages-only

log "building the fuzz targets (build-fuzz/)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 -DFUZZ=ON >/dev/null
ninja -C "$BUILD" -j "${NINJA_JOBS:-6}" "${targets[@]/%/_fuzz}"

cores="$(nproc)"
parallel="${FUZZ_PARALLEL:-$(( cores / 2 < 5 ? cores / 2 : 5 ))}"
[ "$parallel" -ge 1 ] || parallel=1
mkdir -p "$BUILD/logs"

run_target() {
  local name="$1" corpus="$BUILD/corpus/$1" findings="$BUILD/findings/$1/"
  mkdir -p "$corpus" "$findings"
  local max_len=4096
  [ "$name" = http_request ] && max_len=16384  # several pipelined requests
  # -timeout: an input that runs longer than 10 s counts as a hang.
  "$BUILD/fuzz/${name}_fuzz" "$corpus" "$ROOT/fuzz/corpus/$name" \
    -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -artifact_prefix="$findings" -print_final_stats=1 -detect_leaks=1 >"$BUILD/logs/$name.log" 2>&1
}

log "fuzzing ${#targets[@]} target(s) for ${SECONDS_PER_TARGET} s each, $parallel at once"
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  rm -rf "$BUILD/findings/$name"
  ( run_target "$name"; echo $? >"$BUILD/logs/$name.rc" ) &
done
wait

failed=0
printf '%-20s %12s %10s %8s %8s %6s  %s\n' target executions exec/s cov ft corpus findings
for name in "${targets[@]}"; do
  logfile="$BUILD/logs/$name.log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$logfile" | tail -1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logfile" | tail -1)"
  last="$(grep -E '^#[0-9]+' "$logfile" | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  corp="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")"
  found="$(find "$BUILD/findings/$name" -type f | wc -l)"
  rc="$(cat "$BUILD/logs/$name.rc" 2>/dev/null || echo '?')"
  note="$found"
  if [ "$found" -gt 0 ] || [ "$rc" != 0 ]; then
    failed=1
    note="$found (exit $rc): $(find "$BUILD/findings/$name" -type f -printf '%f ' | head -c 300)"
  fi
  printf '%-20s %12s %10s %8s %8s %6s  %s\n' "$name" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$note"
done
[ "$failed" = 0 ] || log "findings in build-fuzz/findings/, libFuzzer output in build-fuzz/logs/"
exit "$failed"
