#!/usr/bin/env bash
# Failover and consistency checks of the cluster (tests/cluster/checks.py
# names them): starts the cluster of deploy/cluster.sh in a temporary folder
# on free ports, runs the checks, stops the cluster and removes the folder.
# Exits 1 when a check fails.
#   tests/cluster/run.sh
#   CLUSTER_DIR=DIR tests/cluster/run.sh   on the cluster under DIR (started
#                                          when it is not running, kept after)
#   ROUNDS=200 IMPORT_ROWS=20000 tests/cluster/run.sh   fewer rounds, rows
#   API_BIN=... tests/cluster/run.sh       another build of the service
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/lib.sh"

CLUSTER="$ROOT/deploy/cluster.sh"
began=$SECONDS
if [ -z "${CLUSTER_DIR:-}" ]; then
  export CLUSTER_DIR CLUSTER_PORT_BASE
  CLUSTER_DIR="$(mktemp -d /tmp/freight-cluster.XXXXXX)"
  CLUSTER_PORT_BASE="$(free_port_block)"
  [ -n "$CLUSTER_PORT_BASE" ] || { log "no free block of 64 ports found"; exit 1; }
  cleanup() {
    "$CLUSTER" stop >/dev/null 2>&1 || true
    rm -rf "$CLUSTER_DIR"
  }
  trap cleanup EXIT
fi
export CLUSTER_DIR

log "starting the cluster in $CLUSTER_DIR"
"$CLUSTER" start > "$CLUSTER_DIR/start.log" 2>&1 || { cat "$CLUSTER_DIR/start.log" >&2; exit 1; }
log "cluster up after $((SECONDS - began)) s"
status=0
python3 "$ROOT/tests/cluster/checks.py" || status=$?
log "run took $((SECONDS - began)) s"
exit "$status"
