# Writes while the primary changes, on two PostgreSQL servers of this case
# (no replication between them: what is measured is where writes go). Four
# writers insert for 2 s, then the first server is made read-only and the
# second writable, and the writers go on for 4 s. "one host" is a pool on the
# first server alone (a configuration with database.master.host/port);
# "hosts list" names both with target_session_attrs=read-write (the
# database.master.hosts form). Printed per run: writes that succeeded and
# failed before and after the switch, the time from the switch to the last
# failed write, and whether writes succeeded again after it.
failover_dir="$work/failover"
failover_a="$(free_port)"
failover_b="$(free_port)"
pg_start "$failover_dir/a" "$failover_a"
pg_start "$failover_dir/b" "$failover_b"
failover_password="$(pg_password "$failover_dir/a")"
pg_psql "$failover_dir/b" "$failover_b" postgres -c "ALTER USER postgres PASSWORD '$failover_password'"
for failover_port in "$failover_a" "$failover_b"; do
  PGPASSWORD="$failover_password" psql -X -q -h 127.0.0.1 -p "$failover_port" -U postgres -d postgres \
    -c "CREATE TABLE note (body text)"
done
failover_admin() { echo "host=127.0.0.1 port=$1 user=postgres password=$failover_password dbname=postgres"; }
echo
echo "primary switch under four writers (2 s before, 4 s after):"
printf '%-12s %8s %8s %8s %8s %10s %10s\n' "pool" "ok" "failed" "ok after" "failed" "outage ms" "recovered"
for failover_round in $(seq 1 "$ROUNDS"); do
  printf '%-12s ' "one host"
  "$ROOT/build/bench/failover_bench" \
    "postgres://postgres:$failover_password@127.0.0.1:$failover_a/postgres" \
    "$(failover_admin "$failover_a")" "$(failover_admin "$failover_b")"
  printf '%-12s ' "hosts list"
  "$ROOT/build/bench/failover_bench" \
    "postgres://postgres:$failover_password@127.0.0.1:$failover_a,127.0.0.1:$failover_b/postgres?target_session_attrs=read-write" \
    "$(failover_admin "$failover_a")" "$(failover_admin "$failover_b")"
done
pg_stop "$failover_dir/a"
pg_stop "$failover_dir/b"
