# GET /master-data/provinces/:id and login as unrelated Redis keys grow, then
# the service's peak memory after runs with 256 connections; runs last, since
# the keys stay. Uses the helpers of the province case.
echo
echo "GET /provinces/:id and login as unrelated Redis keys grow (login still scans for a reusable record):"
printf '%-12s %12s %10s %10s %12s %12s\n' "extra keys" "req/s" "p99 ms" "raw req/s" "vs 1000 keys" "login ms"
have=0
base_rps=""
for size in 1000 10000 100000 1000000; do
  fill_keys "$have" "$size"
  have="$size"
  read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/$province_id" -s "$work/byid.lua")
  read -r raw_rps raw_p99 < <(raw byid)
  [ -n "$base_rps" ] || base_rps="$svc_rps"
  printf '%-12s %12s %10s %10s %12s %12s\n' "$size" "$svc_rps" "$svc_p99" "$raw_rps" "$(ratio "$svc_rps" "$base_rps")" "$(login_ms)"
done

echo
CONNECTIONS=256
printf '%-38s %12s %10s\n' "256 connections" "req/s" "p99 ms"
read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/ping")
printf '%-38s %12s %10s\n' "service GET /ping" "$svc_rps" "$svc_p99"
read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/$province_id" -s "$work/byid.lua")
printf '%-38s %12s %10s\n' "service GET /provinces/:id" "$svc_rps" "$svc_p99"
read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/provinces/list" -s "$work/list.lua")
printf '%-38s %12s %10s\n' "service POST /provinces/list" "$svc_rps" "$svc_p99"
echo "service peak resident memory after the 256-connection runs: $(peak_rss_mb "$api_pid") MiB"
