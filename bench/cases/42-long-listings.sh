# Long listing pages over 1 000 000 provinces (one in ten of merchant Alpha,
# the rows 60-scale.sh reads too): LONG_LISTINGS (32) listings with
# "length": -1 at once as a merchant user (who sees every row: the shared
# ones and Alpha's), with the resident memory of the service before, at its
# peak during the requests (the peak is reset first) and a few seconds after.
# Goals: less than 256 MiB added at the peak, less than 32 MiB kept after.
# Runs on its own (CASES='^42-') or with the others; SCALE_ROWS sets the rows.
SCALE_ROWS="${SCALE_ROWS:-1000000}"
LONG_LISTINGS="${LONG_LISTINGS:-32}"
long_alpha=01J0SEED020000000000000001
long_pg() { PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d bench "$@"; }
long_rss_mb() { awk '/VmRSS/ {printf "%.0f", $2/1024}' "/proc/$api_pid/status"; }

long_pg -c "
  INSERT INTO province (name, merchant_id)
    SELECT 'Scale ' || lpad(g::text, 7, '0'), CASE WHEN g % 10 = 0 THEN '$long_alpha' END
    FROM generate_series(1, $SCALE_ROWS - (SELECT count(*) FROM province)::int) g;
  ANALYZE province;"
long_token="$(curl -sf -X POST "http://127.0.0.1:$api_port/login" -d '{"email":"staff@alpha.local","password":"merchant12345"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"

echo
echo "long listings: $(long_pg -c "SELECT count(*) FROM province") provinces, $LONG_LISTINGS listings of length -1 at once"
long_before="$(long_rss_mb)"
echo 5 > "/proc/$api_pid/clear_refs"
long_started="$(date +%s.%N)"
long_curls=()
for i in $(seq 1 "$LONG_LISTINGS"); do
  curl -s -o /dev/null -w '%{http_code} %{time_total} %{size_download}\n' -X POST \
    -H "Authorization: Bearer $long_token" -H "Content-Type: application/json" -d '{"draw":1,"length":-1}' \
    "http://127.0.0.1:$api_port/master-data/provinces/list" > "$work/long.$i" &
  long_curls+=($!)
done
wait "${long_curls[@]}"
long_elapsed="$(awk -v s="$long_started" -v e="$(date +%s.%N)" 'BEGIN {printf "%.1f", e - s}')"
long_peak="$(peak_rss_mb "$api_pid")"
sleep 3
long_after="$(long_rss_mb)"
printf '%-38s %s\n' "statuses" "$(cut -d' ' -f1 "$work"/long.* | sort | uniq -c | awk '{printf "%s x%s ", $2, $1}')"
printf '%-38s %8s s (slowest %s s)\n' "all listings done in" "$long_elapsed" \
  "$(cut -d' ' -f2 "$work"/long.* | sort -n | tail -1)"
printf '%-38s %8.1f MB\n' "reply size" "$(awk '{print $3/1e6}' "$work/long.1")"
printf '%-38s %8s MiB\n' "RSS before" "$long_before"
printf '%-38s %8s MiB (+%s, goal < 256)\n' "RSS at peak" "$long_peak" \
  "$(awk -v p="$long_peak" -v b="$long_before" 'BEGIN {printf "%.0f", p - b}')"
printf '%-38s %8s MiB (+%s, goal < 32)\n' "RSS 3 s after" "$long_after" "$((long_after - long_before))"
rm -f "$work"/long.*
