# Exact counts at scale: over 1 000 000 provinces (a few shared, most of
# merchant Alpha, the rest of merchant Beta) and 10 000 000 activity-log
# entries (a third each of Alpha, Beta and none), the p50 and p99 of a
# listing page (POST .../list, page 1 of 10) as the super-administrator and
# as a merchant user, and of activity-log pages filtered by record_id and by
# table_name; the medians over COUNTS_ROUNDS rounds of COUNTS_SAMPLES
# sequential requests. Beside them the server time of count(*) of the same
# rows, and the creates a second of POST /master-data/provinces/ (8
# connections), each writing its row and its activity-log entry. Runs on its
# own (CASES='^65-') or after the other cases; COUNTS_PROVINCES and
# COUNTS_LOG set the sizes.
COUNTS_PROVINCES="${COUNTS_PROVINCES:-1000000}"
COUNTS_LOG="${COUNTS_LOG:-10000000}"
COUNTS_SAMPLES="${COUNTS_SAMPLES:-50}"
COUNTS_ROUNDS="${COUNTS_ROUNDS:-3}"
alpha_id=01J0SEED020000000000000001
beta_id=01J0SEED020000000000000002
counts_pg() { PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d bench "$@"; }
counts_token() {
  curl -sf -X POST "http://127.0.0.1:$api_port/login" -d "{\"email\":\"$1\",\"password\":\"$2\"}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])'
}

# The rows, with their ids given (the ULID default would take most of the
# time), one statement per table.
counts_pg -c "
  INSERT INTO province (id, name, merchant_id)
    SELECT 'P' || lpad(g::text, 25, '0'), 'Counted ' || lpad(g::text, 7, '0'),
           CASE WHEN g % 1000 = 0 THEN NULL WHEN g % 10 = 0 THEN '$beta_id' ELSE '$alpha_id' END
    FROM generate_series(1, $COUNTS_PROVINCES - (SELECT count(*) FROM province)::int) g;
  INSERT INTO activity_log (id, table_name, record_id, action, new_data, user_id, user_name, merchant_id, created_on)
    SELECT 'L' || lpad(g::text, 25, '0'), (ARRAY['province', 'city', 'district', 'subdistrict', 'postal_code'])[g % 5 + 1],
           'R' || lpad((g / 3)::text, 25, '0'), (ARRAY['CREATE', 'UPDATE', 'DELETE'])[g % 3 + 1],
           '{\"name\": \"entry\"}', '01J0SEED010000000000000001', 'bench',
           (ARRAY['$alpha_id', '$beta_id', NULL])[g % 3 + 1], timestamp '2026-01-01' + g * interval '1 second'
    FROM generate_series(1, $COUNTS_LOG - (SELECT count(*) FROM activity_log)::int) g;"
counts_pg -c "VACUUM ANALYZE province" -c "VACUUM ANALYZE activity_log"
echo
echo "counts: $(counts_pg -c "SELECT count(*) FROM province") provinces, $(counts_pg -c "SELECT count(*) FROM activity_log") activity-log entries"

admin_token="$(counts_token admin@veyra.local admin12345)"
alpha_token="$(counts_token staff@alpha.local merchant12345)"
record_id="R$(printf '%025d' $((COUNTS_LOG / 7)))"

# p50 and p99 in milliseconds of a column of seconds.
counts_percentiles() { sort -n | awk '{t[NR]=$1} END {printf "%.1f %.1f\n", t[int((NR+1)/2)]*1000, t[int(NR*0.99+0.5)]*1000}'; }
# counts_listing TOKEN PATH BODY: p50 and p99 of COUNTS_SAMPLES requests one after another.
counts_listing() {
  for _ in $(seq 1 "$COUNTS_SAMPLES"); do
    curl -sf -o /dev/null -w '%{time_total}\n' -X POST -H "Authorization: Bearer $1" -H "Content-Type: application/json" \
      -d "$3" "http://127.0.0.1:$api_port$2"
  done | counts_percentiles
}
# counts_sql SQL: p50 and p99 of the server time of the statement, COUNTS_SAMPLES times on one connection.
counts_sql() {
  { echo '\timing on'; for _ in $(seq 1 "$COUNTS_SAMPLES"); do printf '%s;\n' "$1"; done; } > "$work/counts.sql"
  counts_pg -o /dev/null -f "$work/counts.sql" | awk '/^Time:/ { print $2 / 1000 }' | counts_percentiles
}
# counts_median COMMAND...: the median p50 and p99 over COUNTS_ROUNDS runs of the command.
counts_median() {
  for _ in $(seq 1 "$COUNTS_ROUNDS"); do "$@"; done | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
print(" ".join("%.1f" % statistics.median(column) for column in zip(*rows)))'
}
# counts_reply TOKEN PATH BODY: the reply's recordsTotal and recordsFiltered.
counts_reply() {
  curl -sf -X POST -H "Authorization: Bearer $1" -H "Content-Type: application/json" -d "$3" \
    "http://127.0.0.1:$api_port$2" | python3 -c '
import json, sys
data = json.load(sys.stdin)["data"]
print(data["recordsTotal"], data["recordsFiltered"])'
}

province_page='{"draw":1,"start":1,"length":10,"order":[{"column":"name","dir":"asc"}],"columns":[{"data":"name","searchable":true,"orderable":true}]}'
log_page='{"draw":1,"start":1,"length":10,"columns":[{"data":"table_name","searchable":true,"orderable":true}]}'
log_by_record="{\"draw\":1,\"start\":1,\"length\":10,\"additional_filter\":{\"record_id\":\"$record_id\"}}"
log_by_table='{"draw":1,"start":1,"length":10,"additional_filter":{"table_name":"city"}}'
province_from='FROM province LEFT JOIN merchant ON province.merchant_id=merchant.id'

echo
printf '%-44s %10s %10s %22s\n' "listing page (sequential, median of rounds)" "p50 ms" "p99 ms" "recordsTotal/Filtered"
counts_row() {  # LABEL TOKEN PATH BODY
  printf '%-44s %10s %10s %22s\n' "$1" $(counts_median counts_listing "$2" "$3" "$4") "$(counts_reply "$2" "$3" "$4" | tr ' ' /)"
}
counts_row "provinces, super-administrator" "$admin_token" /master-data/provinces/list "$province_page"
counts_row "provinces, merchant user" "$alpha_token" /master-data/provinces/list "$province_page"
counts_row "activity log, super-administrator" "$admin_token" /activity-logs/list "$log_page"
counts_row "activity log, merchant user" "$alpha_token" /activity-logs/list "$log_page"
counts_row "activity log by record_id, super-admin" "$admin_token" /activity-logs/list "$log_by_record"
counts_row "activity log by record_id, merchant user" "$alpha_token" /activity-logs/list "$log_by_record"
counts_row "activity log by table_name, super-admin" "$admin_token" /activity-logs/list "$log_by_table"
echo
printf '%-44s %10s %10s\n' "count(*) run directly (server time)" "p50 ms" "p99 ms"
printf '%-44s %10s %10s\n' "provinces, all" $(counts_median counts_sql "SELECT count(*) $province_from")
printf '%-44s %10s %10s\n' "provinces, shared and Alpha's" \
  $(counts_median counts_sql "SELECT count(*) $province_from WHERE (province.merchant_id IS NULL OR province.merchant_id='$alpha_id')")
printf '%-44s %10s %10s\n' "activity log, all" $(counts_median counts_sql "SELECT count(*) FROM activity_log")
printf '%-44s %10s %10s\n' "activity log, Alpha's" \
  $(counts_median counts_sql "SELECT count(*) FROM activity_log WHERE activity_log.merchant_id='$alpha_id'")

# Creates a second: POST /master-data/provinces/ as the super-administrator.
cat > "$work/create.lua" <<LUA
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $admin_token"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"name":"Created by wrk"}'
LUA
echo
printf '%-44s %10s %10s\n' "writes (8 connections, ${DURATION}s)" "req/s" "p99 ms"
for _ in $(seq 1 "$COUNTS_ROUNDS"); do
  wrk -t2 -c8 -d"${DURATION}s" --timeout 30s --latency -s "$work/create.lua" \
    "http://127.0.0.1:$api_port/master-data/provinces/" > "$work/create.out"
  echo "$(awk '/Requests\/sec/ {print $2}' "$work/create.out") $(to_ms "$(awk '$1=="99%" {print $2}' "$work/create.out")")"
done | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
print("%-44s %10.1f %10.1f" % ("POST /master-data/provinces/ (median)", *[statistics.median(c) for c in zip(*rows)]))'
echo "check: $(counts_pg -c "SELECT count(*) FROM province WHERE name = 'Created by wrk'") provinces created," \
  "recordsTotal $(counts_reply "$admin_token" /master-data/provinces/list "$province_page" | cut -d' ' -f1)," \
  "count(*) $(counts_pg -c "SELECT count(*) FROM province")"
