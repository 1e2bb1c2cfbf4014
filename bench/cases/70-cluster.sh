# Throughput of the cluster of deploy/cluster.sh through nginx: a guarded
# GET of one province by id and a listing page (POST /master-data/provinces/list
# over 10 000 provinces), with one instance and with three, with two
# PostgreSQL replicas serving "slave" and with one. Each instance has two
# cores of its own, the PostgreSQL nodes one or two each, the other stores,
# nginx and wrk the rest (taskset). Prints the ratios beside their goals and
# the cores each part used during the runs, which shows the part that
# limits. Runs on its own (CASES='^70-cluster' bench/run.sh).
source "$ROOT/tests/cluster/lib.sh"

cluster_cmd() { CLUSTER_DIR="$work/cluster" CLUSTER_PORT_BASE="$cluster_base" "$ROOT/deploy/cluster.sh" "$@"; }
cluster_base="$(free_port_block)"
trap 'cluster_cmd stop >/dev/null 2>&1 || true; cleanup' EXIT
log "starting the cluster under $work/cluster"
cluster_cmd start > "$work/cluster.log" 2>&1 || { cat "$work/cluster.log" >&2; exit 1; }
cluster_addr() { cluster_cmd status | awk -v name="$1" '$1 == name {print $3}'; }
cluster_role() { cluster_cmd status | awk -v role="$1" -v prefix="^$2[0-9]$" '$1 ~ prefix && $2 == role {print $1}'; }
source "$work/cluster/secrets"
cluster_primary="$(cluster_role primary pg)"
cluster_psql() {
  PGPASSWORD="$PG_PASSWORD" psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "${1##*:}" -U postgres -d freight "${@:2}"
}
cluster_psql "$(cluster_addr "$cluster_primary")" -c "
  INSERT INTO province (name) SELECT 'Cluster ' || lpad(g::text, 5, '0') FROM generate_series(1, 10000) g;
  ANALYZE province;"

# Cores: instances 0-1, 2-3, 4-5; the primary 6, the replicas 7-8 and 9-10;
# Redis, the Sentinels, etcd and Patroni 11; nginx 12-13; wrk 14.
pin() {  # pin CORES PID...: every thread of each process
  local cores="$1" pid; shift
  for pid in "$@"; do taskset -a -p -c "$cores" "$pid" >/dev/null 2>&1 || true; done
}
pg_pids() { local main; main="$(head -1 "$work/cluster/$1/data/postmaster.pid")"; echo "$main" $(pgrep -P "$main"); }
pin_cluster() {
  local n replica_cores=(7-8 9-10) r=0
  for n in 1 2 3; do pin "$((2 * n - 2))-$((2 * n - 1))" "$(cat "$work/cluster/api$n/api.pid")"; done
  for n in 1 2 3; do
    [ -f "$work/cluster/pg$n/data/postmaster.pid" ] || continue
    if [ "pg$n" = "$cluster_primary" ]; then pin 6 $(pg_pids "pg$n"); else pin "${replica_cores[r]}" $(pg_pids "pg$n"); r=$((r + 1)); fi
    pin 11 "$(cat "$work/cluster/pg$n/patroni.pid")"
  done
  pin 11 $(cat "$work/cluster"/redis*/redis.pid "$work/cluster"/sentinel*/sentinel.pid "$work/cluster"/etcd*/etcd.pid 2>/dev/null)
  local pidfile
  for pidfile in "$work"/nginx-*/nginx.pid "$work/cluster/nginx/nginx.pid"; do
    pin 12-13 "$(cat "$pidfile")" $(pgrep -P "$(cat "$pidfile")")
  done
}

# nginx in front of api1 alone and in front of all three, as the cluster's.
bench_nginx() {  # bench_nginx NAME PORT UPSTREAM_PORT...
  local name="$1" port="$2" upstream; shift 2
  mkdir -p "$work/$name"
  upstream="$(for p in "$@"; do echo "server 127.0.0.1:$p;"; done)"
  cat > "$work/$name/nginx.conf" <<NGINX
worker_processes 2;
pid $work/$name/nginx.pid;
error_log $work/$name/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/$name; proxy_temp_path $work/$name; fastcgi_temp_path $work/$name;
  uwsgi_temp_path $work/$name; scgi_temp_path $work/$name;
  upstream api { $upstream keepalive 64; }
  server {
    listen 127.0.0.1:$port;
    location / { proxy_pass http://api; proxy_http_version 1.1; proxy_set_header Connection ""; }
  }
}
NGINX
  nginx -c "$work/$name/nginx.conf"
}
api_ports=()
for n in 1 2 3; do a="$(cluster_addr "api$n")"; api_ports+=("${a##*:}"); done
one_port="$(free_port)" three_port="$(free_port)"
bench_nginx nginx-one "$one_port" "${api_ports[0]}"
bench_nginx nginx-three "$three_port" "${api_ports[@]}"
trap 'kill $(cat "$work"/nginx-*/nginx.pid) 2>/dev/null; cluster_cmd stop >/dev/null 2>&1 || true; cleanup' EXIT

cluster_token="$(curl -sf -X POST "http://127.0.0.1:$three_port/login" -d '{"email":"admin@veyra.local","password":"admin12345"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"
cat > "$work/cluster-get.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $cluster_token"
LUA
cat > "$work/cluster-list.lua" <<LUA
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $cluster_token"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"draw":1,"start":1,"length":10,"order":[{"column":"name","dir":"asc"}],"columns":[{"data":"name","searchable":true,"orderable":true}]}'
LUA
get_path=/master-data/provinces/01J0SEED040000000000000001
list_path=/master-data/provinces/list

# busy_cores SECONDS: the cores each part used over SECONDS (from the CPU time
# of its processes), one "part=cores" each, the busiest first.
busy_cores() {
  local groups=() n
  for n in 1 2 3; do groups+=("api$n=$(cat "$work/cluster/api$n/api.pid")"); done
  for n in 1 2 3; do
    [ -f "$work/cluster/pg$n/data/postmaster.pid" ] && groups+=("pg$n=$(pg_pids "pg$n" | tr ' ' ,)")
  done
  groups+=("redis=$(cat "$work/cluster"/redis*/redis.pid 2>/dev/null | paste -sd,)")
  groups+=("nginx=$(pgrep -P "$(cat "$work/nginx-three/nginx.pid")" | paste -sd,)")
  groups+=("wrk=$(for p in $(pgrep -x wrk); do taskset -pc "$p" | grep -q ': 14$' && echo "$p"; done | paste -sd,)")
  python3 - "$1" "${groups[@]}" <<'PY'
import os, sys, time
# CPU ticks of each process and its ended children, by pid; a process that
# ends within the window is not counted.
def ticks(pids):
    found = {}
    for pid in pids:
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            found[pid] = sum(int(v) for v in fields[11:15])
        except (OSError, ValueError, IndexError):
            pass
    return found
def spent(a, b):
    return sum(b[pid] - a[pid] for pid in a if pid in b)
groups = [(g.split("=", 1)[0], [p for p in g.split("=", 1)[1].split(",") if p]) for g in sys.argv[2:]]
before = [ticks(p) for _, p in groups]
time.sleep(float(sys.argv[1]))
after = [ticks(p) for _, p in groups]
hz = os.sysconf("SC_CLK_TCK")
used = sorted((spent(a, b) / hz / float(sys.argv[1]), name) for (name, _), a, b in zip(groups, before, after))
print(" ".join("%s=%.1f" % (name, cores) for cores, name in reversed(used)))
PY
}
# measure PATH LUA: "rps_three p99 rps_one p99 ratio" (medians of alternating
# rounds), and the busy cores of the last round of each into $work/busy-three
# and $work/busy-one.
measure() {
  local window=$((DURATION > 2 ? DURATION - 2 : 1))
  side_by_side \
    "(sleep 1; busy_cores $window > $work/busy-three) & wrk_run 'http://127.0.0.1:$three_port$1' -s '$2'; wait" \
    "(sleep 1; busy_cores $window > $work/busy-one) & wrk_run 'http://127.0.0.1:$one_port$1' -s '$2'; wait"
}
slave_connections() {  # freight connections on each replica
  local n
  for n in 1 2 3; do
    [ "pg$n" = "$cluster_primary" ] && continue
    printf 'pg%s=%s ' "$n" "$(cluster_psql "$(cluster_addr "pg$n")" -c "SELECT count(*) FROM pg_stat_activity WHERE datname = 'freight' AND backend_type = 'client backend'" 2>/dev/null || echo down)"
  done
}

pin_cluster
taskset -p -c 14 $$ >/dev/null
echo
printf '%-44s %10s %10s %8s\n' "cluster through nginx (${DURATION}s rounds)" "3 inst/s" "1 inst/s" "ratio"
declare -A rps
for replicas in 2 1; do
  if [ "$replicas" = 1 ]; then
    # The replica that api1 reads from stays; the other's node is stopped,
    # and the instances that read from it turn to the one left.
    stopped="$(cluster_role replica pg | tail -1)"
    kill "$(cat "$work/cluster/$stopped/patroni.pid")"
    while [ -f "$work/cluster/$stopped/data/postmaster.pid" ]; do sleep 0.2; done
    sleep 2
  fi
  for kind in get list; do
    path="$get_path"; [ "$kind" = list ] && path="$list_path"
    read -r three three_p99 one one_p99 ratio < <(measure "$path" "$work/cluster-$kind.lua")
    rps[$kind,$replicas,3]="$three" rps[$kind,$replicas,1]="$one"
    printf '%-44s %10s %10s %8s\n' "$kind, $replicas replica(s) serving \"slave\"" "$three" "$one" "$ratio"
    echo "  p99 ms: three $three_p99, one $one_p99"
    echo "  cores busy, three instances: $(cat "$work/busy-three")"
    echo "  cores busy, one instance:    $(cat "$work/busy-one")"
  done
  echo "  freight connections on the replicas: $(slave_connections)"
done
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
echo "goal: GET by id, three instances / one (two replicas) >= 2.5: $(ratio_of "${rps[get,2,3]}" "${rps[get,2,1]}")"
echo "goal: listing, three instances and two replicas / one instance and one replica >= 2: $(ratio_of "${rps[list,2,3]}" "${rps[list,1,1]}")"
echo "      listing, three instances and two replicas / three instances and one replica: $(ratio_of "${rps[list,2,3]}" "${rps[list,1,3]}")"
