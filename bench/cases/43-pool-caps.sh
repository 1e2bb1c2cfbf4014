# What a stalled database makes the service hold: 400 listings and then 300
# creates sent while a session of our own holds an exclusive lock on the
# province table for 8 s. Printed: the most connections the service held on
# the server during the stall (each pool is capped by database.max_open_conns,
# default 32, "master" and "slave" here naming one server), how many requests
# failed and how, the connections still held 3 s after the stall, and the time
# from the lock's release to the first served listing.
pool_token="$(curl -sf -X POST "http://127.0.0.1:$api_port/login" \
  -d '{"email":"admin@veyra.local","password":"admin12345"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"
pg_count() {
  PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -t -A -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d postgres \
    -c "SELECT count(*) FROM pg_stat_activity WHERE datname = 'bench' AND application_name <> 'psql'"
}
stalled_run() {  # stalled_run LABEL COUNT METHOD PATH BODY
  local label="$1" count="$2" method="$3" path="$4" body="$5" out="$work/stalled.$1"
  mkdir -p "$out"
  PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d bench \
    -c "BEGIN; LOCK TABLE province IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(8); COMMIT;" >/dev/null &
  local locker=$!
  sleep 0.5
  local requests=()
  for i in $(seq 1 "$count"); do
    curl -s -o "$out/$i" --max-time 120 -X "$method" -H "Authorization: Bearer $pool_token" \
      --data-binary "$body" "http://127.0.0.1:$api_port$path" &
    requests+=($!)
  done
  local peak=0 now
  while kill -0 "$locker" 2>/dev/null; do
    now="$(pg_count)"
    [ "$now" -gt "$peak" ] && peak="$now"
    sleep 0.2
  done
  local released; released="$(date +%s.%N)"
  until curl -sf -o /dev/null -X POST -H "Authorization: Bearer $pool_token" -d '{"draw":1,"length":1}' \
    "http://127.0.0.1:$api_port/master-data/provinces/list"; do sleep 0.05; done
  local recovered; recovered="$(date +%s.%N)"
  wait "${requests[@]}"
  sleep 3
  local after; after="$(pg_count)"
  local failed too_many busy
  failed="$(grep -l '"success":false' "$out"/* 2>/dev/null | wc -l || true)"
  too_many="$(grep -l 'too many clients' "$out"/* 2>/dev/null | wc -l || true)"
  busy="$(grep -l 'database busy' "$out"/* 2>/dev/null | wc -l || true)"
  printf '%-24s %6s %9s %8s %9s %7s %12s %12s\n' "$label" "$count" "$peak" "$failed" "$too_many" "$busy" "$after" \
    "$(awk -v a="$recovered" -v b="$released" 'BEGIN{printf "%.2f", a - b}')"
}
echo
echo "stalled database (province table locked for 8 s):"
printf '%-24s %6s %9s %8s %9s %7s %12s %12s\n' "requests" "count" "peak conns" "failed" "too many" "busy" \
  "conns after" "recovery s"
stalled_run listings 400 POST /master-data/provinces/list '{"draw":1,"length":10}'
stalled_run creates 300 POST /master-data/provinces/ '{"name":"Stalled Province"}'
