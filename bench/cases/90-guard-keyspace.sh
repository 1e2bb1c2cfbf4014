# GET /master-data/provinces/:id as unrelated Redis keys grow (the guard scans
# the whole key space); runs last, since the keys stay. Uses the helpers of
# the province case.
echo
echo "GET /provinces/:id as unrelated Redis keys grow (the guard scans the whole key space):"
printf '%-12s %12s %10s %10s\n' "extra keys" "req/s" "p99 ms" "raw req/s"
have=0
for size in 1000 10000 100000; do
  python3 - "$have" "$size" <<'PY' | redis-cli -p "$TEST_REDIS_PORT" -a "$TEST_REDIS_PASSWORD" --no-auth-warning --pipe >/dev/null
import sys
start, end = int(sys.argv[1]), int(sys.argv[2])
out = sys.stdout
for i in range(start, end):
    key = "bench:filler:%d" % i
    out.write("*3\r\n$3\r\nSET\r\n$%d\r\n%s\r\n$1\r\nx\r\n" % (len(key), key))
PY
  have="$size"
  read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/$province_id" -s "$work/byid.lua")
  read -r raw_rps raw_p99 < <(raw byid)
  printf '%-12s %12s %10s %10s\n' "$size" "$svc_rps" "$svc_p99" "$raw_rps"
done
