#!/usr/bin/env bash
# Measures the service against reference servers on this machine and prints
# throughput, p99 latency and peak memory. Starts everything it needs on free
# private ports and stops it again.
#   bench/run.sh            all cases
#   DURATION=5 bench/run.sh shorter runs
#   ROUNDS=5 DURATION=2 bench/run.sh  each comparison as 5 alternating rounds
#                           of 2 s, medians printed (steadier on a shared machine)
#   API_BIN=... bench/run.sh measures another build of the service
#   CASES='^(10|20)-' bench/run.sh  only the cases whose file names match (none: CASES='^$')
#   PERF=1 bench/run.sh     also profiles the service (perf) during each of its
#                           runs; the top frames go to $PERF_DIR (/tmp/freight-perf),
#                           with PERF_KEEP=1 the samples too
source "$(dirname "$0")/../scripts/lib.sh"

WITH_BENCH_TOOLS=1 "$ROOT/scripts/setup.sh" >/dev/null
DURATION="${DURATION:-10}"
ROUNDS="${ROUNDS:-1}"
CONNECTIONS="${CONNECTIONS:-64}"
THREADS="${THREADS:-4}"

work="$(mktemp -d /tmp/freight-bench.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  "$ROOT/scripts/test-servers.sh" stop "$work/servers" || true
  rm -rf "$work"
}
trap cleanup EXIT
eval "$("$ROOT/scripts/test-servers.sh" start "$work/servers")"

# Database with schema and seed for the service.
PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d postgres -c "CREATE DATABASE bench"
PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d bench -f "$ROOT/db/schema.sql" -f "$ROOT/db/seed.sql"

api_port="$(free_port)"
mkdir -p "$work/svc/cmd/api" "$work/svc/logs"
cp -r "$ROOT/docs" "$work/svc/docs"
python3 - "$work/svc/config.json" <<PY
import json, sys
pg = {"host": "127.0.0.1", "port": $TEST_PG_PORT, "ssl": "disable"}
rd = {"host": "127.0.0.1", "port": $TEST_REDIS_PORT, "password": "$TEST_REDIS_PASSWORD"}
doc = {"env": "bench", "config": {"bench": {
  "app": {"host": "127.0.0.1", "port": $api_port},
  "cookie": {"name": "token", "expiry_time": 3600},
  "jwt": {"secret": "bench-secret", "expiry_time": 3600},
  "database": {"username": "postgres", "password": "$TEST_PG_PASSWORD", "database": "bench",
               "master": pg, "slave": pg, "logger": {"filename": "../../logs/db.log"}},
  "logger": {"filename": "../../logs/app.log"},
  "redis": {"master": rd, "slave": rd}}}}
json.dump(doc, open(sys.argv[1], "w"))
PY
(cd "$work/svc/cmd/api" && exec "${API_BIN:-$ROOT/build/cmd/api/api}" >/dev/null 2>"$work/api.err") &
api_pid=$!
pids+=("$api_pid")
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$api_port/ping" >/dev/null && break; sleep 0.1; done

# nginx serving a static 18-byte JSON document.
nginx_port="$(free_port)"
mkdir -p "$work/www" "$work/nginx"
printf '{"message":"pong"}' > "$work/www/ping"
cat > "$work/nginx.conf" <<NGINX
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /ping { root $work/www; default_type application/json; }
  }
}
NGINX
nginx -c "$work/nginx.conf"
sleep 0.3

PERF_DIR="${PERF_DIR:-/tmp/freight-perf}"
# profile_start URL: with PERF=1, samples the service while wrk runs against it.
profile_start() {
  perf_pid=""
  [ -n "${PERF:-}" ] && [[ "$1" == *":$api_port/"* ]] || return 0
  mkdir -p "$PERF_DIR"
  local n
  n="$(find "$PERF_DIR" -name '*.top' | wc -l)"
  perf_out="$PERF_DIR/$(printf '%02d' "$((n + 1))")-$(echo "${1#*:$api_port/}" | tr -c 'a-zA-Z0-9' '_' | cut -c1-30)-c$CONNECTIONS"
  perf record -q -F 499 -g -p "$api_pid" -o "$perf_out.data" -- sleep "$DURATION" >/dev/null 2>&1 &
  perf_pid=$!
}
# profile_end: the top frames of the samples, all and user space only.
profile_end() {
  [ -n "$perf_pid" ] || return 0
  wait "$perf_pid" || true
  perf report -q --stdio --no-children --sort symbol -g none --percent-limit 0.5 -i "$perf_out.data" 2>/dev/null |
    sed 's/[ -]*$//' | grep '%' > "$perf_out.all" || true
  { echo "top frames:"; head -12 "$perf_out.all"; echo "top user-space frames:"; grep -F '[.]' "$perf_out.all" | head -12; } \
    > "$perf_out.top"
  rm -f "$perf_out.all"
  [ -n "${PERF_KEEP:-}" ] || rm -f "$perf_out.data"
}

# wrk_run URL [extra wrk args...] -> prints "rps p99_ms"
wrk_run() {
  local url="$1"; shift
  profile_start "$url"
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --timeout 30s --latency "$@" "$url" > "$work/wrk.out"
  profile_end
  local rps p99
  rps="$(awk '/Requests\/sec/ {print $2}' "$work/wrk.out")"
  p99="$(awk '$1=="99%" {print $2}' "$work/wrk.out")"
  echo "$rps $(to_ms "$p99")"
}
to_ms() {
  case "$1" in
    *us) awk -v v="${1%us}" 'BEGIN{printf "%.3f", v/1000}' ;;
    *ms) echo "${1%ms}" ;;
    *s) awk -v v="${1%s}" 'BEGIN{printf "%.3f", v*1000}' ;;
    *) echo "$1" ;;
  esac
}
# side_by_side SERVICE_COMMAND REFERENCE_COMMAND: runs the two measurements
# (each prints "rps p99_ms") one after the other, ROUNDS times, and prints
# "service_rps service_p99 reference_rps reference_p99 ratio": medians over
# the rounds, the ratio being the median of the rounds' ratios. On a shared
# machine whose load changes from second to second, several short rounds
# compare the two under the same conditions better than one long run each.
side_by_side() {
  local round a ap b bp
  for ((round = 0; round < ROUNDS; round++)); do
    read -r a ap < <(eval "$1")
    read -r b bp < <(eval "$2")
    echo "$a $ap $b $bp"
  done | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
columns = [statistics.median(column) for column in zip(*rows)]
ratio = statistics.median(row[0] / row[2] for row in rows)
print(" ".join("%.1f" % value for value in columns[:1]), "%.3f" % columns[1],
      "%.1f" % columns[2], "%.3f" % columns[3], "%.2f" % ratio)'
}
peak_rss_mb() { awk '/VmHWM/ {printf "%.1f", $2/1024}' "/proc/$1/status"; }

printf '\n%-38s %12s %10s\n' "case ($CONNECTIONS connections, ${DURATION}s)" "req/s" "p99 ms"
read -r svc_rps svc_p99 ngx_rps ngx_p99 ping_ratio < <(side_by_side \
  'wrk_run "http://127.0.0.1:$api_port/ping"' 'wrk_run "http://127.0.0.1:$nginx_port/ping"')
printf '%-38s %12s %10s\n' "service GET /ping" "$svc_rps" "$svc_p99"
printf '%-38s %12s %10s\n' "nginx static 18-byte JSON" "$ngx_rps" "$ngx_p99"
echo "ratio service/nginx: $ping_ratio (goal >= 0.8)"
echo "service peak resident memory: $(peak_rss_mb "$api_pid") MiB"

for extra in "$ROOT"/bench/cases/*.sh; do
  [ -e "$extra" ] || continue
  [[ "$(basename "$extra")" =~ ${CASES:-.} ]] || continue
  # shellcheck source=/dev/null
  source "$extra"
done
