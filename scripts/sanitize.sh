#!/usr/bin/env bash
# Runs the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then the concurrency tests built
# with ThreadSanitizer (build-tsan/), against the throw-away PostgreSQL and
# Redis servers of scripts/test.sh. Every sanitizer report of every process
# (the test binaries and the api processes the end-to-end tests start) is
# written to <build dir>/sanitizer-reports/; the script prints them and exits
# non-zero on any report or failed test.
#
#   scripts/sanitize.sh            both runs
#   scripts/sanitize.sh asan|tsan  one of them
#
# NINJA_JOBS and CTEST_JOBS bound the parallelism (default 6 each).
source "$(dirname "$0")/lib.sh"

if [ "$#" -gt 0 ]; then RUNS=("$@"); else RUNS=(asan tsan); fi

# The concurrency tests: the bounded memo, configuration swaps, the store registries, the SQL
# and Redis pools, the server's worker pool and streamed replies, the log
# writers and their background batches, the metrics registry, and the
# executables that hold them.
TSAN_TESTS='Recent\.|ConfigFile|DatabaseTest|RedisRegistry|SqlTest|SqlRestart|SharedRedis|RedisOutage|WorkerPoolTest|ServerTest|StreamedReply|RotatingFile|TeeLogger|BatchWriter|MetricsMiddleware|Frame\.'
TSAN_TARGETS=(api memo_test config_test database_test redis_registry_test sql_test sql_restart_test redis_client_test
              router_test rotatelog_test logger_test batchwriter_test middleware_metrics_test frame_e2e_test)

"$ROOT/scripts/setup.sh" --packages-only

configure() {
  local dir="$1" flags="$2"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
}

servers="$(mktemp -d /tmp/freight-sanitize.XXXXXX)"
chmod 755 "$servers"
cleanup() { "$ROOT/scripts/test-servers.sh" stop "$servers"; rm -rf "$servers"; }
trap cleanup EXIT
eval "$("$ROOT/scripts/test-servers.sh" start "$servers")"

# run NAME BUILD_DIR CTEST_ARGS...: runs ctest there with the api binary of
# that build, then reports what the sanitizers wrote.
failed=0
run() {
  local name="$1" dir="$2"; shift 2
  local reports="$dir/sanitizer-reports"
  rm -rf "$reports"; mkdir -p "$reports"
  log "running the tests under $name"
  local status=0
  # The instrumented frames are many times larger than the plain ones (about
  # 30 times in the recursive JSON code): the nesting-limit tests need under
  # 2.5 MB of the default 8 MB stack in the normal build but overflow 8 MB
  # here, so the sanitized processes get a 64 MB stack.
  ( ulimit -s 65536 && cd "$dir" && API_BIN="$dir/cmd/api/api" \
      ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1" \
      UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1" \
      TSAN_OPTIONS="log_path=$reports/tsan:second_deadlock_stack=1" \
      ctest --output-on-failure -j "${CTEST_JOBS:-6}" --timeout 1200 "$@" ) || status=$?
  local found
  found="$(find "$reports" -type f | wc -l)"
  if [ "$found" -gt 0 ]; then
    log "$name: $found sanitizer report(s):"
    for report in "$reports"/*; do printf -- '--- %s\n' "$report"; cat "$report"; done
    failed=1
  fi
  if [ "$status" != 0 ]; then log "$name: tests failed"; failed=1; fi
  [ "$found" = 0 ] && [ "$status" = 0 ] && log "$name: no sanitizer report, every test passed"
  return 0
}

for kind in "${RUNS[@]}"; do
  case "$kind" in
    asan)
      log "building with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
      configure "$ROOT/build-asan" "-fsanitize=address,undefined -fno-sanitize-recover=all"
      # Test discovery runs the binaries while building: no leak check there.
      ASAN_OPTIONS=detect_leaks=0 ninja -C "$ROOT/build-asan" -j "${NINJA_JOBS:-6}"
      run AddressSanitizer "$ROOT/build-asan"
      ;;
    tsan)
      log "building with ThreadSanitizer (build-tsan/)"
      configure "$ROOT/build-tsan" "-fsanitize=thread"
      ninja -C "$ROOT/build-tsan" -j "${NINJA_JOBS:-6}" "${TSAN_TARGETS[@]}"
      run ThreadSanitizer "$ROOT/build-tsan" -R "$TSAN_TESTS"
      ;;
    *) log "unknown run \"$kind\" (asan or tsan)"; exit 2 ;;
  esac
done
exit "$failed"
