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
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
