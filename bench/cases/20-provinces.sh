# Guarded reads: GET /master-data/provinces/:id and POST /master-data/provinces/list
# (page of 10 over 1000 provinces) against the raw cost of the same Redis and
# SQL work. Defines the helpers, token and provinces the later cases use.
pg_bench() { PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -At -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d bench "$@"; }
pg_bench -c "INSERT INTO province (name) SELECT 'Province ' || lpad(g::text, 4, '0') FROM generate_series(1, 1000 - (SELECT count(*) FROM province)::int) g"
province_id="$(pg_bench -c "SELECT id FROM province ORDER BY name LIMIT 1")"
login_body='{"email":"admin@veyra.local","password":"admin12345"}'
token="$(curl -sf -X POST "http://127.0.0.1:$api_port/login" -d "$login_body" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"
# The login record's key, as the guard derives it from the token's "uid".
login_key="$(python3 - "$token" <<'PY'
import base64, json, sys
token = sys.argv[1]
payload = token.split(".")[1]
uid = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))["uid"]
print("session_login:%s:%s" % (uid, token))
PY
)"

cat > "$work/byid.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
LUA
cat > "$work/list.lua" <<LUA
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"draw":1,"start":1,"length":10,"order":[{"column":"name","dir":"asc"}],"columns":[{"data":"name","searchable":true,"orderable":true}]}'
LUA

# raw byid|list [get|scan]: the same store work issued directly; "scan" walks
# the key space as the guard once did.
raw() {
  "$ROOT/build/bench/raw_driver" "host=127.0.0.1 port=$TEST_PG_PORT user=postgres password=$TEST_PG_PASSWORD dbname=bench" \
    127.0.0.1 "$TEST_REDIS_PORT" "$TEST_REDIS_PASSWORD" "$login_key" "$1" "$province_id" "$CONNECTIONS" "$DURATION" "${2:-get}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
# Median milliseconds of 11 logins in a row (each reuses the admin's record).
login_ms() {
  for _ in $(seq 1 11); do
    curl -sf -o /dev/null -w '%{time_total}\n' -X POST "http://127.0.0.1:$api_port/login" -d "$login_body"
  done | sort -n | awk '{t[NR]=$1} END {printf "%.1f", t[int((NR+1)/2)]*1000}'
}
# fill_keys FROM TO: adds unrelated keys bench:filler:FROM..TO-1.
fill_keys() {
  python3 - "$1" "$2" <<'PY' | redis-cli -p "$TEST_REDIS_PORT" -a "$TEST_REDIS_PASSWORD" --no-auth-warning --pipe >/dev/null
import sys
start, end = int(sys.argv[1]), int(sys.argv[2])
out = sys.stdout
for i in range(start, end):
    key = "bench:filler:%d" % i
    out.write("*3\r\n$3\r\nSET\r\n$%d\r\n%s\r\n$1\r\nx\r\n" % (len(key), key))
PY
}

# Warm-up: the pools grow to the concurrency first (new connections log in).
wrk -t"$THREADS" -c"$CONNECTIONS" -d2s -s "$work/byid.lua" "http://127.0.0.1:$api_port/master-data/provinces/$province_id" >/dev/null

echo
printf '%-38s %12s %10s %14s\n' "guarded reads ($CONNECTIONS connections)" "req/s" "p99 ms" "service/raw"
byid_url="http://127.0.0.1:$api_port/master-data/provinces/$province_id"
list_url="http://127.0.0.1:$api_port/master-data/provinces/list"
read -r svc_rps svc_p99 raw_rps raw_p99 byid_ratio < <(side_by_side 'wrk_run "$byid_url" -s "$work/byid.lua"' 'raw byid')
printf '%-38s %12s %10s\n' "service GET /provinces/:id" "$svc_rps" "$svc_p99"
printf '%-38s %12s %10s %14s\n' "raw GET record+SELECT" "$raw_rps" "$raw_p99" "$byid_ratio (goal >= 0.9)"
byid_p99="$svc_p99"
byid_connections="$CONNECTIONS"
read -r raw_rps raw_p99 < <(raw byid scan)
printf '%-38s %12s %10s %14s\n' "raw SCAN+GET+SELECT (earlier guard)" "$raw_rps" "$raw_p99" "$(ratio "$svc_rps" "$raw_rps")"
read -r svc_rps svc_p99 raw_rps raw_p99 list_ratio < <(side_by_side 'wrk_run "$list_url" -s "$work/list.lua"' 'raw list')
printf '%-38s %12s %10s\n' "service POST /provinces/list" "$svc_rps" "$svc_p99"
printf '%-38s %12s %10s %14s\n' "raw GET record+count+page" "$raw_rps" "$raw_p99" "$list_ratio (goal >= 0.7)"
read -r raw_rps raw_p99 < <(raw list scan)
printf '%-38s %12s %10s %14s\n' "raw SCAN+GET+count+page (earlier)" "$raw_rps" "$raw_p99" "$(ratio "$svc_rps" "$raw_rps")"
