# Area listings over 10 000 postal codes: POST /master-data/cities/list (inner
# join on the province) and POST /master-data/postal-codes/list (five left
# joins), a page of 10 ordered by the first column, against the raw cost of the
# same Redis and SQL work. Uses the provinces, token and helpers of the
# province case.
pg_bench -c "
  INSERT INTO city (name, province_id)
    SELECT 'City ' || lpad(g::text, 3, '0'), (SELECT id FROM province ORDER BY name OFFSET g % 1000 LIMIT 1)
    FROM generate_series(1, 500) g;
  INSERT INTO district (name, province_id, city_id)
    SELECT 'District ' || lpad(g::text, 4, '0'), c.province_id, c.id
    FROM generate_series(1, 1000) g JOIN (SELECT id, province_id, row_number() OVER (ORDER BY id) - 1 AS n FROM city) c
      ON c.n = g % (SELECT count(*) FROM city);
  INSERT INTO subdistrict (name, province_id, city_id, district_id)
    SELECT 'Subdistrict ' || lpad(g::text, 4, '0'), d.province_id, d.city_id, d.id
    FROM generate_series(1, 2000) g JOIN (SELECT id, province_id, city_id, row_number() OVER (ORDER BY id) - 1 AS n FROM district) d
      ON d.n = g % (SELECT count(*) FROM district);
  INSERT INTO postal_code (postal_code, province_id, city_id, district_id, subdistrict_id)
    SELECT lpad((10000 + g)::text, 5, '0'), s.province_id, s.city_id, s.district_id, s.id
    FROM generate_series(1, 10000) g JOIN (SELECT id, province_id, city_id, district_id, row_number() OVER (ORDER BY id) - 1 AS n FROM subdistrict) s
      ON s.n = g % (SELECT count(*) FROM subdistrict);
  ANALYZE;"
echo
echo "area rows: $(pg_bench -c "SELECT (SELECT count(*) FROM city) || ' cities, ' || (SELECT count(*) FROM postal_code) || ' postal codes'")"

area_listing() {  # $1 group, $2 first column, $3 raw mode, $4 label
  cat > "$work/area.lua" <<LUA
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"draw":1,"start":1,"length":10,"order":[{"column":"$2","dir":"asc"}],"columns":[{"data":"$2","searchable":true,"orderable":true}]}'
LUA
  local svc_rps svc_p99 raw_rps raw_p99
  read -r svc_rps svc_p99 < <(wrk_run "http://127.0.0.1:$api_port/master-data/$1/list" -s "$work/area.lua")
  read -r raw_rps raw_p99 < <(raw "$3")
  printf '%-38s %12s %10s\n' "service POST /$1/list" "$svc_rps" "$svc_p99"
  printf '%-38s %12s %10s %14s\n' "raw GET record+$4" "$raw_rps" "$raw_p99" \
    "$(awk -v a="$svc_rps" -v b="$raw_rps" 'BEGIN{printf "%.2f", a/b}')"
}

printf '%-38s %12s %10s %14s\n' "area listings ($CONNECTIONS connections)" "req/s" "p99 ms" "service/raw"
area_listing cities name city-list "count+page (inner join)"
area_listing postal-codes postal_code postal-code-list "count+page (5 joins)"
