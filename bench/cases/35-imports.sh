# Imports: a synchronous import of 9 999 postal-code rows and a background job
# of 100 000 province rows through the engine and the row handlers, against
# the same per-row statements sent with libpq directly and against COPY of the
# same rows. Each measurement runs in its own process for its peak memory.
import_db="import_bench"
PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d postgres -c "CREATE DATABASE $import_db"
PGPASSWORD="$TEST_PG_PASSWORD" psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$TEST_PG_PORT" -U postgres -d "$import_db" \
  -f "$ROOT/db/schema.sql" -f "$ROOT/db/seed.sql" >/dev/null

import_case() {
  "$ROOT/build/bench/import_bench" \
    "host=127.0.0.1 port=$TEST_PG_PORT user=postgres password=$TEST_PG_PASSWORD dbname=$import_db" \
    127.0.0.1 "$TEST_REDIS_PORT" "$TEST_REDIS_PASSWORD" "$1"
}

echo
printf '%-38s %8s %10s %10s %12s %10s\n' "imports" "rows" "seconds" "rows/s" "peak MiB" "file MiB"
for kind in postal province; do
  if [ "$kind" = postal ]; then engine_case=sync-postal copy_goal=0.25; else engine_case=job-province copy_goal=0.4; fi
  read -r e_rows e_s e_rate e_peak e_base e_file < <(import_case "$engine_case")
  read -r r_rows r_s r_rate r_peak _ _ < <(import_case "raw-$kind")
  read -r c_rows c_s c_rate c_peak _ _ < <(import_case "copy-$kind")
  printf '%-38s %8s %10s %10s %12s %10s\n' "engine $engine_case" "$e_rows" "$e_s" "$e_rate" "$e_peak" "$e_file"
  printf '%-38s %8s %10s %10s %12s\n' "raw per-row statements ($kind)" "$r_rows" "$r_s" "$r_rate" "$r_peak"
  printf '%-38s %8s %10s %10s %12s\n' "COPY ($kind)" "$c_rows" "$c_s" "$c_rate" "$c_peak"
  awk -v e="$e_rate" -v r="$r_rate" -v c="$c_rate" -v p="$e_peak" -v b="$e_base" -v f="$e_file" -v g="$copy_goal" \
    'BEGIN{printf "%s: engine/raw %.2f, engine/COPY %.3f (goal: at least %s), memory added by the import %.1f MiB (%.1f x the file)\n",
           "'"$kind"'", e/r, e/c, g, p-b, (p-b)/f}'
done
