# GET /master-data/provinces/:id and login as unrelated Redis keys grow, then
# the service's peak memory after runs with 256 connections; runs last, since
# the keys stay. Uses the helpers of the province case.
echo
echo "GET /provinces/:id and login as unrelated Redis keys grow (login reads its user's index of login records):"
printf '%-12s %12s %10s %10s %12s %12s\n' "extra keys" "req/s" "p99 ms" "raw req/s" "vs 1000 keys" "login ms"
have=0
base_rps=""
base_login=""
for size in 1000 10000 100000 1000000; do
  fill_keys "$have" "$size"
  have="$size"
  read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/$province_id" -s "$work/byid.lua")
  read -r raw_rps raw_p99 < <(raw byid)
  [ -n "$base_rps" ] || base_rps="$svc_rps"
  login="$(login_ms)"
  [ -n "$base_login" ] || base_login="$login"
  printf '%-12s %12s %10s %10s %12s %12s\n' "$size" "$svc_rps" "$svc_p99" "$raw_rps" "$(ratio "$svc_rps" "$base_rps")" "$login"
done
echo "login with 1000000 keys / with 1000: $(ratio "$login" "$base_login") (goal <= 1.5)"

echo
CONNECTIONS=256
printf '%-38s %12s %10s\n' "256 connections" "req/s" "p99 ms"
read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/ping")
printf '%-38s %12s %10s\n' "service GET /ping" "$svc_rps" "$svc_p99"
# GET by id at the earlier concurrency and at 256 connections in turn, ROUNDS
# times: "rps p99" at 256 (medians) and the median of the rounds' p99 ratios.
read -r svc_rps svc_p99 p99_ratio < <(for ((round = 0; round < ROUNDS; round++)); do
  read -r _ few_p99 < <(CONNECTIONS="$byid_connections" wrk_run "$byid_url" -s "$work/byid.lua")
  read -r many_rps many_p99 < <(wrk_run "$byid_url" -s "$work/byid.lua")
  echo "$many_rps $many_p99 $few_p99"
done | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
print("%.1f" % statistics.median(r[0] for r in rows), "%.3f" % statistics.median(r[1] for r in rows),
      "%.2f" % statistics.median(r[1] / r[2] for r in rows))')
printf '%-38s %12s %10s\n' "service GET /provinces/:id" "$svc_rps" "$svc_p99"
echo "p99 of GET /provinces/:id at 256 connections / at $byid_connections: $p99_ratio (goal <= 5)"
read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/list" -s "$work/list.lua")
printf '%-38s %12s %10s\n' "service POST /provinces/list" "$svc_rps" "$svc_p99"
echo "service peak resident memory after the 256-connection runs: $(peak_rss_mb "$api_pid") MiB (goal < 100)"
