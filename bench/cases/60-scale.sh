# Data at scale over 1 000 000 provinces (one in ten of merchant Alpha): the
# unpaged GET /master-data/provinces/ alone and four at once (time, peak
# memory), a listing page as the super-administrator and as a merchant user
# (p50, p99 of sequential requests) beside the raw cost of its statements, and
# the delete of a province with 100 000 postal codes below it, with and
# without the indexes on the reference and merchant columns. Runs on its own
# (CASES='^60-') or after the other cases.
SCALE_ROWS="${SCALE_ROWS:-1000000}"
SCALE_SAMPLES="${SCALE_SAMPLES:-100}"
alpha_id=01J0SEED020000000000000001
scale_pg() { PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d bench "$@"; }
scale_token() {
  curl -sf -X POST "http://127.0.0.1:$api_port/login" -d "{\"email\":\"$1\",\"password\":\"$2\"}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])'
}
admin_token="$(scale_token admin@veyra.local admin12345)"
staff_token="$(scale_token staff@alpha.local merchant12345)"
# p50 and p99 in milliseconds of a column of seconds.
percentiles() { sort -n | awk '{t[NR]=$1} END {printf "%.1f %.1f\n", t[int((NR+1)/2)]*1000, t[int(NR*0.99+0.5)]*1000}'; }

scale_pg -c "
  INSERT INTO province (name, merchant_id)
    SELECT 'Scale ' || lpad(g::text, 7, '0'), CASE WHEN g % 10 = 0 THEN '$alpha_id' END
    FROM generate_series(1, $SCALE_ROWS - (SELECT count(*) FROM province)::int) g;
  ANALYZE province;"
echo
echo "scale: $(scale_pg -c "SELECT count(*) FROM province") provinces"

# Unpaged list: seconds and bytes of the reply, peak resident memory of the
# process during the requests (the peak is reset first) and resident memory after.
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2/1024}' "/proc/$api_pid/status"; }
unpaged() {  # $1 requests at once
  local before curls=()
  before="$(rss_mb)"
  echo 5 > "/proc/$api_pid/clear_refs"
  for i in $(seq 1 "$1"); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' -H "Authorization: Bearer $admin_token" \
      "http://127.0.0.1:$api_port/master-data/provinces/" > "$work/unpaged.$i" &
    curls+=($!)
  done
  wait "${curls[@]}"
  sleep 1
  printf '%-38s %8s s %6.0f MB   RSS %s -> peak %s -> %s MiB\n' "unpaged list x$1" \
    "$(cat "$work"/unpaged.* | sort -n | tail -1 | cut -d' ' -f1)" \
    "$(awk '{print $2/1e6}' "$work/unpaged.1")" "$before" "$(peak_rss_mb "$api_pid")" "$(rss_mb)"
  rm -f "$work"/unpaged.*
}
unpaged 1
unpaged 4

# Listing page 1 of 10 by name, requests one after another.
page_body='{"draw":1,"start":1,"length":10,"order":[{"column":"name","dir":"asc"}],"columns":[{"data":"name","searchable":true,"orderable":true}]}'
listing() {  # $1 token
  for _ in $(seq 1 "$SCALE_SAMPLES"); do
    curl -sf -o /dev/null -w '%{time_total}\n' -X POST -H "Authorization: Bearer $1" -H "Content-Type: application/json" \
      -d "$page_body" "http://127.0.0.1:$api_port/master-data/provinces/list"
  done | percentiles
}
# raw_sql LABEL SQL...: p50 and p99 of the statements run directly, one after
# another on one psql connection (the server's time of each, summed per round).
raw_sql() {
  local label="$1"; shift
  { echo '\timing on'; for _ in $(seq 1 "$SCALE_SAMPLES"); do printf '%s;\n' "$@"; done; } > "$work/raw.sql"
  read -r p50 p99 < <(scale_pg -o /dev/null -f "$work/raw.sql" | awk -v n="$#" '
    /^Time:/ { sum += $2; if (++k % n == 0) { print sum / 1000; sum = 0 } }' | percentiles)
  printf '%-38s %10s %10s\n' "$label" "$p50" "$p99"
}
from='FROM province LEFT JOIN merchant ON province.merchant_id=merchant.id'
tenant="WHERE (province.merchant_id IS NULL OR province.merchant_id='$alpha_id')"
page='SELECT province.name AS name, merchant.id AS merchant_id, province.id AS id'
order='ORDER BY province.name ASC,province.id LIMIT 10'

echo
printf '%-38s %10s %10s\n' "listing page (sequential)" "p50 ms" "p99 ms"
printf '%-38s %10s %10s\n' "service page, super-administrator" $(listing "$admin_token")
raw_sql "raw count + page" "SELECT count(*) $from" "$page $from $order"
raw_sql "raw count" "SELECT count(*) $from"
raw_sql "raw page" "$page $from $order"
printf '%-38s %10s %10s\n' "service page, merchant user" $(listing "$staff_token")
raw_sql "raw count + page" "SELECT count(*) $from $tenant" "$page $from $tenant $order"
raw_sql "raw count" "SELECT count(*) $from $tenant"
raw_sql "raw page" "$page $from $tenant $order"

# Delete of a province with 100 000 postal codes (100 subdistricts), beside
# 100 000 tariffs elsewhere: capture and delete through the service.
area_tree() {  # $1 name; prints the province's id
  scale_pg -c "
    WITH p AS (INSERT INTO province (name) VALUES ('$1') RETURNING id),
    c AS (INSERT INTO city (name, province_id) SELECT '$1', id FROM p RETURNING id, province_id),
    d AS (INSERT INTO district (name, province_id, city_id) SELECT '$1', province_id, id FROM c RETURNING id, province_id, city_id),
    s AS (INSERT INTO subdistrict (name, province_id, city_id, district_id)
          SELECT '$1 ' || g, province_id, city_id, id FROM d, generate_series(1, 100) g
          RETURNING id, province_id, city_id, district_id),
    z AS (INSERT INTO postal_code (postal_code, province_id, city_id, district_id, subdistrict_id)
          SELECT lpad(g::text, 5, '0'), province_id, city_id, district_id, id FROM s, generate_series(1, 1000) g)
    SELECT id FROM p;"
}
timed_delete() {
  curl -s -o /dev/null -w '%{http_code} %{time_total}\n' -X DELETE -H "Authorization: Bearer $admin_token" \
    "http://127.0.0.1:$api_port/master-data/provinces/$1"
}
with_index="$(area_tree 'Delete with indexes')"
without_index="$(area_tree 'Delete without indexes')"
other="$(area_tree 'Tariff areas')"
scale_pg -c "
  INSERT INTO basic_pricing (province_source_id, city_source_id, district_source_id, subdistrict_source_id,
                             province_destination_id, city_destination_id, district_destination_id, subdistrict_destination_id)
    SELECT s.province_id, s.city_id, s.district_id, s.id, s.province_id, s.city_id, s.district_id, s.id
    FROM subdistrict s, generate_series(1, 1000) g WHERE s.province_id = '$other';
  ANALYZE;"
added_indexes="'province_merchant_id_idx','city_merchant_id_idx','district_merchant_id_idx','subdistrict_merchant_id_idx',
  'postal_code_merchant_id_idx','basic_pricing_subdistrict_destination_id_idx','merchant_created_by_idx',
  'users_users_role_id_idx','users_roles_merchant_id_idx','activity_log_merchant_id_id_idx'"
index_defs="$(scale_pg -c "SELECT indexdef || ';' FROM pg_indexes WHERE indexname IN ($added_indexes)")"
echo
printf '%-38s %10s %10s\n' "delete, 100 000 postal codes below" "status" "seconds"
printf '%-38s %10s %10s\n' "with the reference indexes" $(timed_delete "$with_index")
scale_pg -c "SELECT 'DROP INDEX ' || indexname || ';' FROM pg_indexes WHERE indexname IN ($added_indexes)" | scale_pg
printf '%-38s %10s %10s\n' "without them" $(timed_delete "$without_index")
printf '%s\n' "$index_defs" | scale_pg
scale_pg -c "DELETE FROM province WHERE id = '$other'"
