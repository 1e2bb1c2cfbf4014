#!/usr/bin/env bash
# Sets up everything, starts throw-away PostgreSQL and Redis servers on free
# private ports, runs the whole test suite with CTest and stops the servers.
# Extra arguments go to ctest (e.g. -R province).
source "$(dirname "$0")/lib.sh"

"$ROOT/scripts/setup.sh"

servers="$(mktemp -d /tmp/freight-test.XXXXXX)"
chmod 755 "$servers"
cleanup() { "$ROOT/scripts/test-servers.sh" stop "$servers"; rm -rf "$servers"; }
trap cleanup EXIT
eval "$("$ROOT/scripts/test-servers.sh" start "$servers")"
export API_BIN="$ROOT/build/cmd/api/api"

log "running tests"
cd "$ROOT/build"
results="$ROOT/build/test-results.xml"
rm -f "$results"
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 600 --output-junit "$results" "$@" || status=$?

# No test of this project is meant to be skipped: a suite whose set-up fails
# is reported by CTest as "Skipped" (and counted as passed), so any test that
# did not run fails the run, by name.
not_run="$(python3 "$ROOT/scripts/tests_not_run.py" "$results")"
if [ -n "$not_run" ]; then
  echo "tests that did not run (a failed set-up, a skip or a missing test):" >&2
  echo "$not_run" >&2
  exit 1
fi
exit "$status"
