#!/usr/bin/env bash
# Starts the whole cluster (deploy/cluster.sh) in a temporary folder on free
# ports, checks that every part reports up with one PostgreSQL primary and one
# Redis master, that a login through nginx gives a token every instance
# accepts for a guarded read, that a second start changes nothing, and that
# stop brings every part down; the folder is removed afterwards.
#   tests/cluster/smoke.sh
source "$(dirname "$0")/../../scripts/lib.sh"

CLUSTER="$ROOT/deploy/cluster.sh"
export CLUSTER_DIR
CLUSTER_DIR="$(mktemp -d /tmp/freight-cluster.XXXXXX)"
# A base whose 64 ports are all free, below the range of ephemeral ports.
CLUSTER_PORT_BASE="$(python3 -c '
import random, socket
def free(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()
for _ in range(200):
    base = random.randrange(20000, 32000, 100)
    if all(free(base + offset) for offset in range(64)):
        print(base)
        break')"
[ -n "$CLUSTER_PORT_BASE" ] || { log "no free block of 64 ports found"; exit 1; }
export CLUSTER_PORT_BASE

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); echo "ok - $what"; else failed=$((failed + 1)); echo "FAILED - $what"; fi
}
cleanup() {
  "$CLUSTER" stop >/dev/null 2>&1 || true
  rm -rf "$CLUSTER_DIR"
}
trap cleanup EXIT

log "starting the cluster in $CLUSTER_DIR on ports from $CLUSTER_PORT_BASE"
"$CLUSTER" start > "$CLUSTER_DIR.start.log" 2>&1 || { cat "$CLUSTER_DIR.start.log" >&2; rm -f "$CLUSTER_DIR.start.log"; exit 1; }
rm -f "$CLUSTER_DIR.start.log"

# role_count ROLE PREFIX: how many parts named PREFIX<n> report ROLE and up.
role_count() { awk -v role="$1" -v prefix="^$2[0-9]$" '$1 ~ prefix && $2 == role && $4 == "up"' "$CLUSTER_DIR/status" | wc -l; }
all_up() {
  [ "$(wc -l < "$CLUSTER_DIR/status")" = 16 ] && ! awk '$4 != "up"' "$CLUSTER_DIR/status" | grep -q .
}
"$CLUSTER" status > "$CLUSTER_DIR/status" || true
cat "$CLUSTER_DIR/status"
check "status: 16 parts, every one up" all_up
check "status: one PostgreSQL primary, two replicas" \
  test "$(role_count primary pg) $(role_count replica pg)" = "1 2"
check "status: one Redis master, two replicas" \
  test "$(role_count master redis) $(role_count replica redis)" = "1 2"

address() { awk -v name="$1" '$1 == name {print $3}' "$CLUSTER_DIR/status"; }
nginx_url="$(address nginx)"
token="$(curl -s -X POST "$nginx_url/login" -d '{"email":"admin@veyra.local","password":"admin12345"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])' 2>/dev/null || true)"
check "login through nginx gives a token" test -n "$token"
# guarded_read URL: the seeded provinces, read with the token.
guarded_read() {
  curl -s -H "Authorization: Bearer $token" "$1/master-data/provinces/" |
    python3 -c 'import json,sys; body = json.load(sys.stdin); sys.exit(0 if body["success"] and body["data"] else 1)' 2>/dev/null
}
check "guarded read through nginx" guarded_read "$nginx_url"
for n in 1 2 3; do
  check "api$n accepts the token for a guarded read" guarded_read "$(address "api$n")"
done

starts_nothing() { local out; out="$("$CLUSTER" start 2>&1)" && ! grep -q "==> starting" <<< "$out"; }
check "a second start starts nothing" starts_nothing

"$CLUSTER" stop >/dev/null 2>&1
"$CLUSTER" status > "$CLUSTER_DIR/status" || true
all_down() { [ "$(wc -l < "$CLUSTER_DIR/status")" = 16 ] && ! awk '$4 != "down"' "$CLUSTER_DIR/status" | grep -q .; }
check "stop: every part down" all_down

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
