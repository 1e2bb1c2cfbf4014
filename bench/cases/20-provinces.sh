# Guarded reads: GET /master-data/provinces/:id and POST /master-data/provinces/list
# (page of 10 over 1000 provinces) against the raw cost of the same Redis and
# SQL work. Defines the helpers, token and provinces the later cases use.
pg_bench() { PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -At -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d bench "$@"; }
pg_bench -c "INSERT INTO province (name) SELECT 'Province ' || lpad(g::text, 4, '0') FROM generate_series(1, 1000 - (SELECT count(*) FROM province)::int) g"
province_id="$(pg_bench -c "SELECT id FROM province ORDER BY name LIMIT 1")"
token="$(curl -sf -X POST "http://127.0.0.1:$api_port/login" -d '{"email":"admin@veyra.local","password":"admin12345"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"

cat > "$work/byid.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
LUA
cat > "$work/list.lua" <<LUA
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"draw":1,"start":1,"length":10,"order":[{"column":"name","dir":"asc"}],"columns":[{"data":"name","searchable":true,"orderable":true}]}'
LUA

raw() {
  "$ROOT/build/bench/raw_driver" "host=127.0.0.1 port=$TEST_PG_PORT user=postgres password=$TEST_PG_PASSWORD dbname=bench" \
    127.0.0.1 "$TEST_REDIS_PORT" "$TEST_REDIS_PASSWORD" "$token" "$1" "$province_id" "$CONNECTIONS" "$DURATION"
}

# Warm-up: the pools grow to the concurrency first (new connections log in).
wrk -t"$THREADS" -c"$CONNECTIONS" -d2s -s "$work/byid.lua" "http://127.0.0.1:$api_port/master-data/provinces/$province_id" >/dev/null

echo
printf '%-38s %12s %10s %14s\n' "guarded reads ($CONNECTIONS connections)" "req/s" "p99 ms" "service/raw"
read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/$province_id" -s "$work/byid.lua")
read -r raw_rps raw_p99 < <(raw byid)
printf '%-38s %12s %10s\n' "service GET /provinces/:id" "$svc_rps" "$svc_p99"
printf '%-38s %12s %10s %14s\n' "raw SCAN+GET+SELECT" "$raw_rps" "$raw_p99" "$(awk -v a="$svc_rps" -v b="$raw_rps" 'BEGIN{printf "%.2f", a/b}')"
read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/list" -s "$work/list.lua")
read -r raw_rps raw_p99 < <(raw list)
printf '%-38s %12s %10s\n' "service POST /provinces/list" "$svc_rps" "$svc_p99"
printf '%-38s %12s %10s %14s\n' "raw SCAN+GET+2 counts+page" "$raw_rps" "$raw_p99" "$(awk -v a="$svc_rps" -v b="$raw_rps" 'BEGIN{printf "%.2f", a/b}')"

