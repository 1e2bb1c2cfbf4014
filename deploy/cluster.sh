#!/usr/bin/env bash
# Runs the service as a cluster of parts on private ports of this machine:
# three etcd members, Patroni managing three PostgreSQL 15 nodes (streaming
# replication, synchronous mode), three Redis servers (a master and two
# replicas) watched by three Redis Sentinels, three service instances and
# nginx in front of them.
#   deploy/cluster.sh start    start every part that is not running (first
#                              start: install, build, create and provision)
#   deploy/cluster.sh status   one line per part: NAME ROLE ADDRESS up|down
#                              (exits 1 when a part is down)
#   deploy/cluster.sh stop     stop every part; the data stays
# The data lives under $CLUSTER_DIR (default cluster/ in the project). The
# ports are CLUSTER_PORT_BASE (default 27000) plus an offset per part, kept in
# $CLUSTER_DIR/ports by the first start and reused afterwards:
#   +0 nginx   +1..3 api1..3   +10..12 pg1..3 (PostgreSQL)
#   +20..22 pg1..3 (Patroni REST API)   +30..32 redis1..3
#   +40..42 sentinel1..3   +50..52 etcd1..3 (clients)   +60..62 etcd1..3 (peers)
source "$(dirname "$0")/../scripts/lib.sh"

CLUSTER_DIR="${CLUSTER_DIR:-$ROOT/cluster}"
API_BIN="${API_BIN:-$ROOT/build/cmd/api/api}"
MASTER_NAME=freight
NODES=(1 2 3)
HOST=127.0.0.1

fail() { log "$*"; exit 1; }

# The port base: the one of the first start, else CLUSTER_PORT_BASE.
load_ports() {
  local wanted="${CLUSTER_PORT_BASE:-}"
  if [ -f "$CLUSTER_DIR/ports" ]; then
    source "$CLUSTER_DIR/ports"
    if [ -n "$wanted" ] && [ "$wanted" != "$CLUSTER_PORT_BASE" ]; then
      log "$CLUSTER_DIR/ports keeps the port base of the first start ($CLUSTER_PORT_BASE)"
    fi
  else
    CLUSTER_PORT_BASE="${wanted:-27000}"
  fi
  nginx_port=$((CLUSTER_PORT_BASE))
}
# The port of a part of node N (1..3).
api_port() { echo $((CLUSTER_PORT_BASE + $1)); }
pg_port() { echo $((CLUSTER_PORT_BASE + 9 + $1)); }
rest_port() { echo $((CLUSTER_PORT_BASE + 19 + $1)); }
redis_port() { echo $((CLUSTER_PORT_BASE + 29 + $1)); }
sentinel_port() { echo $((CLUSTER_PORT_BASE + 39 + $1)); }
etcd_port() { echo $((CLUSTER_PORT_BASE + 49 + $1)); }
etcd_peer_port() { echo $((CLUSTER_PORT_BASE + 59 + $1)); }

# ---------------------------------------------------------------- processes

# spawn PIDFILE LOGFILE COMMAND...: runs COMMAND in a session of its own (so
# that it outlives this script and its terminal), its pid in PIDFILE.
spawn() {
  local pidfile="$1" logfile="$2"; shift 2
  setsid bash -c 'echo $$ > "$0"; exec "$@"' "$pidfile" "$@" >>"$logfile" 2>&1 </dev/null &
}

# alive PIDFILE PROGRAM: the process of PIDFILE runs and is PROGRAM (a pid
# reused by another program after a crash does not count).
alive() {
  local pid
  pid="$(cat "$1" 2>/dev/null)" || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$2"
}

# halt NAME PIDFILE PROGRAM SECONDS: SIGTERM, then SIGKILL past SECONDS.
halt() {
  local name="$1" pidfile="$2" program="$3" seconds="$4" pid
  alive "$pidfile" "$program" || { rm -f "$pidfile"; return 0; }
  pid="$(cat "$pidfile")"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 $((seconds * 10))); do
    alive "$pidfile" "$program" || { rm -f "$pidfile"; log "stopped $name"; return 0; }
    sleep 0.1
  done
  log "$name did not stop within $seconds s; killing it"
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

# port_free NAME PORT: fails, naming the part, when another program holds PORT
# (connections of a stopped server that linger in TIME_WAIT do not count).
port_free() {
  python3 -c '
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.close()' "$2" 2>/dev/null ||
    fail "$1 cannot start: port $2 is in use by another program (CLUSTER_PORT_BASE chooses other ports)"
}

# wait_up NAME LOGFILE SECONDS PIDFILE PROGRAM CHECK...: polls CHECK until it
# succeeds; fails naming the part and its log when it does not within SECONDS
# or when its process has ended (PIDFILE empty: no process to watch).
wait_up() {
  local name="$1" logfile="$2" seconds="$3" pidfile="$4" program="$5"; shift 5
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if [ -n "$pidfile" ] && ! alive "$pidfile" "$program"; then
      sleep 0.5
      alive "$pidfile" "$program" || {
        log "$name ended while starting; its log: $logfile"
        tail -n 15 "$logfile" >&2 2>/dev/null || true
        exit 1
      }
    fi
    if ((SECONDS >= deadline)); then
      log "$name did not come up within $seconds s; its log: $logfile"
      tail -n 15 "$logfile" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.2
  done
}

db_owned() { if [ "$(id -u)" = 0 ]; then chown -R postgres:postgres "$@"; fi; }

# ---------------------------------------------------------------- secrets

# Passwords and the token signing key, made by the first start.
make_secrets() {
  [ -f "$CLUSTER_DIR/secrets" ] && return 0
  (umask 077; python3 -c '
import secrets
for name in ("PG_PASSWORD", "PG_REPLICATION_PASSWORD", "REDIS_PASSWORD", "JWT_SECRET"):
    print("%s=%s" % (name, secrets.token_hex(24)))' > "$CLUSTER_DIR/secrets")
}
PG_PASSWORD="" PG_REPLICATION_PASSWORD="" REDIS_PASSWORD="" JWT_SECRET=""
load_secrets() { if [ -f "$CLUSTER_DIR/secrets" ]; then source "$CLUSTER_DIR/secrets"; fi; }

# ---------------------------------------------------------------- probes

etcd_healthy() { curl -sf --max-time 2 "http://$HOST:$(etcd_port "$1")/health" | grep -q '"health":"true"'; }

# pg_state N: "ROLE STATE" of node N from its Patroni REST API (ROLE primary,
# replica or standby-leader), or nothing when Patroni does not answer.
pg_state() {
  curl -s --max-time 2 "http://$HOST:$(rest_port "$1")/patroni" 2>/dev/null | python3 -c '
import json, sys
state = json.load(sys.stdin)
role = {"master": "primary", "primary": "primary", "replica": "replica",
        "standby_leader": "standby-leader"}.get(state.get("role"), "-")
print(role, state.get("state", "-").replace(" ", "-"))' 2>/dev/null || true
}
pg_running() { [ "$(pg_state "$1" | cut -d' ' -f2)" = running ]; }
pg_primary() { [ "$(pg_state "$1")" = "primary running" ]; }
# The node that is primary now, or nothing.
current_primary() { for n in "${NODES[@]}"; do pg_primary "$n" && { echo "$n"; return; }; done; }
any_primary() { [ -n "$(current_primary)" ]; }
# Replication of node N streams from the primary (Patroni lists it so).
pg_streaming() {
  local primary
  primary="$(current_primary)"
  [ -n "$primary" ] || return 1
  curl -s --max-time 2 "http://$HOST:$(rest_port "$primary")/patroni" 2>/dev/null | python3 -c '
import json, sys
state = json.load(sys.stdin)
sys.exit(0 if any(r.get("application_name") == sys.argv[1] and r.get("state") == "streaming"
                  for r in state.get("replication", [])) else 1)' "pg$1"
}

redis_cli() { local port="$1"; shift; redis-cli -h "$HOST" -p "$port" -a "$REDIS_PASSWORD" --no-auth-warning "$@"; }
# redis_role N: master or replica, or nothing when it does not answer.
redis_role() {
  redis_cli "$(redis_port "$1")" INFO replication 2>/dev/null | tr -d '\r' |
    sed -n 's/^role:master$/master/p; s/^role:slave$/replica/p' || true
}
redis_synced() { redis_cli "$(redis_port "$1")" INFO replication 2>/dev/null | tr -d '\r' | grep -qx 'master_link_status:up'; }
sentinel_cli() { local port="$1"; shift; redis-cli -h "$HOST" -p "$port" "$@"; }
sentinel_up() { [ "$(sentinel_cli "$(sentinel_port "$1")" PING 2>/dev/null)" = PONG ]; }
# The Redis master the Sentinels name: "HOST PORT".
sentinel_master() {
  local n answer
  for n in "${NODES[@]}"; do
    answer="$(sentinel_cli "$(sentinel_port "$n")" SENTINEL get-master-addr-by-name "$MASTER_NAME" 2>/dev/null | tr '\n' ' ' || true)"
    [ -n "${answer// /}" ] && { echo "$answer"; return; }
  done
}
sentinels_agree() {
  local n first="" answer
  for n in "${NODES[@]}"; do
    answer="$(sentinel_cli "$(sentinel_port "$n")" SENTINEL get-master-addr-by-name "$MASTER_NAME" 2>/dev/null | tr '\n' ' ')"
    [ -n "${answer// /}" ] || return 1
    [ -z "$first" ] && first="$answer"
    [ "$answer" = "$first" ] || return 1
  done
}

http_up() { curl -sf --max-time 2 -o /dev/null "$1/ping"; }

# ---------------------------------------------------------------- etcd

start_etcd() {
  local n dir members=""
  for n in "${NODES[@]}"; do members+="${members:+,}etcd$n=http://$HOST:$(etcd_peer_port "$n")"; done
  for n in "${NODES[@]}"; do
    dir="$CLUSTER_DIR/etcd$n"
    mkdir -p "$dir"
    alive "$dir/etcd.pid" etcd && continue
    port_free "etcd$n" "$(etcd_port "$n")"
    port_free "etcd$n" "$(etcd_peer_port "$n")"
    log "starting etcd$n"
    # The member set is read at the first start only; later starts reuse data/.
    spawn "$dir/etcd.pid" "$dir/etcd.log" etcd --name "etcd$n" --data-dir "$dir/data" \
      --listen-client-urls "http://$HOST:$(etcd_port "$n")" --advertise-client-urls "http://$HOST:$(etcd_port "$n")" \
      --listen-peer-urls "http://$HOST:$(etcd_peer_port "$n")" --initial-advertise-peer-urls "http://$HOST:$(etcd_peer_port "$n")" \
      --initial-cluster "$members" --initial-cluster-state new --initial-cluster-token freight-etcd
  done
  for n in "${NODES[@]}"; do
    wait_up "etcd$n" "$CLUSTER_DIR/etcd$n/etcd.log" 60 "$CLUSTER_DIR/etcd$n/etcd.pid" etcd etcd_healthy "$n"
  done
}

stop_etcd() {
  local n
  for n in "${NODES[@]}"; do halt "etcd$n" "$CLUSTER_DIR/etcd$n/etcd.pid" etcd 30; done
}

# ---------------------------------------------------------------- PostgreSQL

# Patroni's configuration of node N. The bootstrap section is read when the
# cluster is first made; the rest on every start.
write_patroni_config() {
  local n="$1" dir="$CLUSTER_DIR/pg$1" etcd_hosts="" m
  for m in "${NODES[@]}"; do etcd_hosts+="${etcd_hosts:+,}$HOST:$(etcd_port "$m")"; done
  (umask 077; cat > "$dir/patroni.yml" <<YAML
scope: freight
name: pg$n
restapi:
  listen: $HOST:$(rest_port "$n")
  connect_address: $HOST:$(rest_port "$n")
etcd3:
  hosts: $etcd_hosts
bootstrap:
  dcs:
    # A lost primary's leader key expires after ttl seconds; then the
    # synchronous replica takes over (loop_wait + 2 * retry_timeout <= ttl).
    ttl: 20
    loop_wait: 5
    retry_timeout: 5
    # Only the synchronous replica may be promoted, so no commit that was
    # acknowledged is lost. Not strict: with no replica left the primary
    # goes on accepting writes alone rather than blocking them.
    synchronous_mode: true
    synchronous_mode_strict: false
    postgresql:
      use_pg_rewind: true
      remove_data_directory_on_rewind_failure: true
      remove_data_directory_on_diverged_timelines: true
      parameters:
        max_connections: 300
        max_wal_senders: 10
        max_replication_slots: 10
        wal_keep_size: 256MB
        hot_standby: "on"
        logging_collector: "on"
  initdb:
    - encoding: UTF8
    - locale: C.UTF-8
    - data-checksums
postgresql:
  listen: $HOST:$(pg_port "$n")
  connect_address: $HOST:$(pg_port "$n")
  data_dir: $dir/data
  bin_dir: $PG_BIN
  pgpass: $dir/pgpass
  use_unix_socket: true
  authentication:
    superuser:
      username: postgres
      password: $PG_PASSWORD
    replication:
      username: replicator
      password: $PG_REPLICATION_PASSWORD
  parameters:
    unix_socket_directories: $dir/socket
  pg_hba:
    - local all all scram-sha-256
    - host all all $HOST/32 scram-sha-256
    - host replication replicator $HOST/32 scram-sha-256
YAML
  )
}

start_patroni_node() {
  local n="$1" dir="$CLUSTER_DIR/pg$1"
  alive "$dir/patroni.pid" patroni && return 0
  port_free "pg$n" "$(pg_port "$n")"
  port_free "pg$n" "$(rest_port "$n")"
  mkdir -p "$dir/socket"
  chmod 700 "$dir"
  write_patroni_config "$n"
  db_owned "$dir"
  # Patroni runs PostgreSQL as the account it runs under: the unprivileged
  # database owner when we are root.
  local as_owner=()
  [ "$(id -u)" = 0 ] && as_owner=(setpriv --reuid=postgres --regid=postgres --init-groups --)
  log "starting pg$n (Patroni and PostgreSQL)"
  spawn "$dir/patroni.pid" "$dir/patroni.log" env HOME="$dir" "${as_owner[@]}" patroni "$dir/patroni.yml"
}

pg_log() { echo "$CLUSTER_DIR/pg$1/patroni.log (PostgreSQL's own: $CLUSTER_DIR/pg$1/data/log/)"; }

start_postgres() {
  local n first_time=1
  for n in "${NODES[@]}"; do [ -f "$CLUSTER_DIR/pg$n/data/PG_VERSION" ] && first_time=0; done
  mkdir -p "$CLUSTER_DIR"/pg{1,2,3}
  if [ "$first_time" = 1 ]; then
    # pg1 makes the cluster alone; the others copy it once it is primary.
    start_patroni_node 1
    wait_up "pg1" "$(pg_log 1)" 120 "$CLUSTER_DIR/pg1/patroni.pid" patroni pg_primary 1
  fi
  for n in "${NODES[@]}"; do start_patroni_node "$n"; done
  wait_up "a PostgreSQL primary (pg1..pg3)" "$(pg_log 1)" 120 "" "" any_primary
  provision
  for n in "${NODES[@]}"; do
    wait_up "pg$n" "$(pg_log "$n")" 180 "$CLUSTER_DIR/pg$n/patroni.pid" patroni pg_running "$n"
  done
  for n in "${NODES[@]}"; do
    pg_primary "$n" && continue
    wait_up "pg$n (replication)" "$(pg_log "$n")" 120 "$CLUSTER_DIR/pg$n/patroni.pid" patroni pg_streaming "$n"
  done
}

primary_psql() {
  PGPASSWORD="$PG_PASSWORD" psql -X -q -v ON_ERROR_STOP=1 -h "$HOST" -p "$(pg_port "$(current_primary)")" -U postgres "$@"
}

# Creates the database from db/schema.sql and db/seed.sql when it does not
# exist; a provisioning that fails drops the half-made database again.
provision() {
  local exists
  exists="$(primary_psql -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'freight'")" ||
    fail "provisioning: cannot reach the primary pg$(current_primary); see $(pg_log "$(current_primary)")"
  if [ "$exists" = 1 ]; then return 0; fi
  log "provisioning: creating database freight from db/schema.sql and db/seed.sql on pg$(current_primary)"
  primary_psql -d postgres -c "CREATE DATABASE freight"
  if ! primary_psql -d freight --single-transaction -f "$ROOT/db/schema.sql" -f "$ROOT/db/seed.sql" >/dev/null; then
    primary_psql -d postgres -c "DROP DATABASE freight" || true
    fail "provisioning failed: database freight was not made (the errors are above)"
  fi
}

stop_postgres() {
  local n primary
  primary="$(current_primary)"
  # Replicas first, so that stopping the primary promotes none of them.
  for n in "${NODES[@]}"; do
    [ "$n" = "$primary" ] && continue
    halt "pg$n" "$CLUSTER_DIR/pg$n/patroni.pid" patroni 90
  done
  [ -n "$primary" ] && halt "pg$primary" "$CLUSTER_DIR/pg$primary/patroni.pid" patroni 90
  # A PostgreSQL whose Patroni was killed runs on without it.
  for n in "${NODES[@]}"; do
    if [ -f "$CLUSTER_DIR/pg$n/data/postmaster.pid" ]; then
      as_db_user "$PG_BIN/pg_ctl" -D "$CLUSTER_DIR/pg$n/data" status >/dev/null 2>&1 &&
        as_db_user "$PG_BIN/pg_ctl" -D "$CLUSTER_DIR/pg$n/data" -m fast -w stop >/dev/null && log "stopped pg$n's PostgreSQL"
    fi
  done
  return 0
}

# ---------------------------------------------------------------- Redis

# The port of the Redis master as the Sentinels last named it: the answer of
# a running Sentinel, else the master kept in their files (they rewrite the
# "sentinel monitor" line when they move it); nothing before the first start.
known_redis_master() {
  local answer n
  read -r _ answer < <(sentinel_master)
  if [ -z "$answer" ]; then
    for n in "${NODES[@]}"; do
      answer="$(awk -v name="$MASTER_NAME" '$1 == "sentinel" && $2 == "monitor" && $3 == name {print $5}' \
        "$CLUSTER_DIR/sentinel$n/sentinel.conf" 2>/dev/null || true)"
      [ -n "$answer" ] && break
    done
  fi
  echo "$answer"
}

start_redis() {
  local n dir master follow
  master="$(known_redis_master)"
  for n in "${NODES[@]}"; do
    dir="$CLUSTER_DIR/redis$n"
    mkdir -p "$dir"
    [ -n "$(redis_role "$n")" ] && continue
    port_free "redis$n" "$(redis_port "$n")"
    # Written once: the Sentinels rewrite it when they move the master.
    if [ ! -f "$dir/redis.conf" ]; then
      (umask 077; cat > "$dir/redis.conf" <<CONF
bind $HOST
port $(redis_port "$n")
dir $dir
daemonize yes
pidfile $dir/redis.pid
logfile $dir/redis.log
requirepass $REDIS_PASSWORD
masterauth $REDIS_PASSWORD
appendonly yes
save ""
$([ "$n" = 1 ] || echo "replicaof $HOST $(redis_port 1)")
CONF
      )
    fi
    # A server that was master when it stopped, while the Sentinels have
    # since moved the master, comes back as a replica of the current one
    # rather than as a second master until they notice it.
    follow=()
    [ -n "$master" ] && [ "$master" != "$(redis_port "$n")" ] && follow=(--replicaof "$HOST" "$master")
    log "starting redis$n"
    redis-server "$dir/redis.conf" "${follow[@]}" >>"$dir/redis.log" 2>&1 || fail "redis$n did not start; its log: $dir/redis.log"
  done
  for n in "${NODES[@]}"; do
    wait_up "redis$n" "$CLUSTER_DIR/redis$n/redis.log" 30 "" "" redis_answers "$n"
  done
}

redis_answers() { [ -n "$(redis_role "$1")" ]; }

start_sentinels() {
  local n dir
  for n in "${NODES[@]}"; do
    dir="$CLUSTER_DIR/sentinel$n"
    mkdir -p "$dir"
    sentinel_up "$n" && continue
    port_free "sentinel$n" "$(sentinel_port "$n")"
    # Written once: each Sentinel keeps its view of the master and of the
    # other Sentinels in it.
    if [ ! -f "$dir/sentinel.conf" ]; then
      (umask 077; cat > "$dir/sentinel.conf" <<CONF
bind $HOST
port $(sentinel_port "$n")
dir $dir
daemonize yes
pidfile $dir/sentinel.pid
logfile $dir/sentinel.log
sentinel monitor $MASTER_NAME $HOST $(redis_port 1) 2
sentinel auth-pass $MASTER_NAME $REDIS_PASSWORD
sentinel down-after-milliseconds $MASTER_NAME 5000
sentinel failover-timeout $MASTER_NAME 30000
sentinel parallel-syncs $MASTER_NAME 1
CONF
      )
    fi
    log "starting sentinel$n"
    redis-sentinel "$dir/sentinel.conf" >>"$dir/sentinel.log" 2>&1 || fail "sentinel$n did not start; its log: $dir/sentinel.log"
  done
  for n in "${NODES[@]}"; do
    wait_up "sentinel$n" "$CLUSTER_DIR/sentinel$n/sentinel.log" 30 "" "" sentinel_up "$n"
  done
  wait_up "the Sentinels (one master for $MASTER_NAME)" "$CLUSTER_DIR/sentinel1/sentinel.log" 60 "" "" sentinels_agree
  for n in "${NODES[@]}"; do
    [ "$(redis_role "$n")" = replica ] || continue
    wait_up "redis$n (replication)" "$CLUSTER_DIR/redis$n/redis.log" 60 "" "" redis_synced "$n"
  done
}

stop_redis() {
  local n
  for n in "${NODES[@]}"; do halt "sentinel$n" "$CLUSTER_DIR/sentinel$n/sentinel.pid" redis-sentinel 30; done
  for n in "${NODES[@]}"; do halt "redis$n" "$CLUSTER_DIR/redis$n/redis.pid" redis-server 60; done
}

# ---------------------------------------------------------------- service

# config.json of instance N from config.example.json. The host lists and the
# Sentinels let an instance follow a failover; the single host/port keys name
# the servers that hold each role now, for a build that reads only those.
write_api_config() {
  local n="$1" dir="$CLUSTER_DIR/api$1" primary replica redis_master redis_replica m
  primary="$(current_primary)"
  replica=""
  for m in "${NODES[@]}"; do [ "$m" != "$primary" ] && pg_running "$m" && { replica="$m"; break; }; done
  read -r _ redis_master < <(sentinel_master)
  redis_replica=""
  for m in "${NODES[@]}"; do
    [ "$(redis_role "$m")" = replica ] && redis_synced "$m" && { redis_replica="$(redis_port "$m")"; break; }
  done
  API_PORT="$(api_port "$n")" PG_MASTER="$(pg_port "$primary")" PG_SLAVE="$(pg_port "${replica:-$primary}")" \
  PG_HOSTS="$(for m in "${NODES[@]}"; do echo "$HOST:$(pg_port "$m")"; done)" INSTANCE="$n" \
  SENTINELS="$(for m in "${NODES[@]}"; do echo "$HOST:$(sentinel_port "$m")"; done)" \
  REDIS_MASTER="$redis_master" REDIS_SLAVE="${redis_replica:-$redis_master}" \
  PG_PASSWORD="$PG_PASSWORD" REDIS_PASSWORD="$REDIS_PASSWORD" JWT_SECRET="$JWT_SECRET" \
  HOST="$HOST" MASTER_NAME="$MASTER_NAME" \
  python3 - "$ROOT/config.example.json" "$dir/config.json" <<'PY'
import json, os, sys
env = os.environ
doc = json.load(open(sys.argv[1]))
block = doc["config"][doc["env"]]
block["app"]["host"] = env["HOST"]
block["app"]["port"] = int(env["API_PORT"])
block["jwt"]["secret"] = env["JWT_SECRET"]
db = block["database"]
db["password"] = env["PG_PASSWORD"]
hosts = env["PG_HOSTS"].split()
# "slave" spreads its connections over the standbys, its first one on the
# first standby of its list: each instance's list starts at another node, so
# that the instances' first connections spread over the replicas too.
turn = int(env["INSTANCE"]) % len(hosts)
for name, port, listed in (("master", env["PG_MASTER"], hosts),
                           ("slave", env["PG_SLAVE"], hosts[turn:] + hosts[:turn])):
    db[name].update({"host": env["HOST"], "port": int(port), "hosts": listed})
for name, port in (("master", env["REDIS_MASTER"]), ("slave", env["REDIS_SLAVE"])):
    block["redis"][name] = {"host": env["HOST"], "port": int(port), "password": env["REDIS_PASSWORD"]}
block["redis"]["sentinel"] = {"addresses": env["SENTINELS"].split(), "master_name": env["MASTER_NAME"], "password": ""}
with open(sys.argv[2] + ".new", "w") as out:
    json.dump({"env": "cluster", "config": {"cluster": block}}, out, indent=2)
    out.write("\n")
os.chmod(sys.argv[2] + ".new", 0o600)
os.replace(sys.argv[2] + ".new", sys.argv[2])
PY
}

start_api() {
  local n dir
  [ -x "$API_BIN" ] || fail "the service is not built ($API_BIN); scripts/setup.sh builds it"
  for n in "${NODES[@]}"; do
    dir="$CLUSTER_DIR/api$n"
    alive "$dir/api.pid" "$API_BIN" && continue
    port_free "api$n" "$(api_port "$n")"
    # The service reads ../../config.json and serves ../../docs from its
    # working directory, and writes its logs to ../../logs.
    mkdir -p "$dir/run/api" "$dir/logs"
    ln -sfn "$ROOT/docs" "$dir/docs"
    write_api_config "$n"
    log "starting api$n"
    (cd "$dir/run/api" && spawn "$dir/api.pid" "$dir/api.out" "$API_BIN")
  done
  for n in "${NODES[@]}"; do
    wait_up "api$n" "$CLUSTER_DIR/api$n/api.out (and $CLUSTER_DIR/api$n/logs/)" 60 \
      "$CLUSTER_DIR/api$n/api.pid" "$API_BIN" http_up "http://$HOST:$(api_port "$n")"
  done
}

stop_api() {
  local n
  # An instance drains its requests in flight for app.shutdown_timeout.
  for n in "${NODES[@]}"; do halt "api$n" "$CLUSTER_DIR/api$n/api.pid" "$API_BIN" 30; done
}

# ---------------------------------------------------------------- nginx

write_nginx_config() {
  local dir="$CLUSTER_DIR/nginx" n
  mkdir -p "$dir/temp"
  {
    cat <<NGINX
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 4096; }
http {
  log_format upstream '\$remote_addr [\$time_local] "\$request" \$status \$body_bytes_sent '
                      'upstream=\$upstream_addr upstream_status=\$upstream_status time=\$request_time';
  access_log $dir/access.log upstream buffer=64k flush=1s;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  # The instances bound request bodies themselves; bodies are passed on as
  # they arrive, so an instance refuses an unauthenticated upload early.
  client_max_body_size 0;
  proxy_request_buffering off;

  upstream api {
NGINX
    # An instance that fails 3 times within 2 s gets no requests for 2 s.
    # Kept short, since a rolling restart takes the instances down one after
    # another a few seconds apart: with a longer pause nginx would still
    # keep the first instance out, though it is back, while the last one
    # restarts, and have no instance left.
    for n in "${NODES[@]}"; do echo "    server $HOST:$(api_port "$n") max_fails=3 fail_timeout=2s;"; done
    cat <<NGINX
    # Idle connections to the instances are kept, and closed before an
    # instance's own idle limit (app.idle_timeout, 60 s) would close them.
    keepalive 64;
    keepalive_timeout 50s;
  }

  server {
    listen $HOST:$nginx_port;
    location / {
      proxy_pass http://api;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
      proxy_set_header X-Real-IP \$remote_addr;
      proxy_connect_timeout 2s;
      proxy_read_timeout 120s;
      # A request that fails to connect, or whose instance fails or times
      # out, goes to the next instance; a POST or PATCH that reached an
      # instance is never sent again (nginx resends those only with
      # "non_idempotent", which is not given).
      proxy_next_upstream error timeout;
      proxy_next_upstream_tries 3;
      proxy_next_upstream_timeout 10s;
    }
  }
}
NGINX
  } > "$dir/nginx.conf"
}

start_nginx() {
  local dir="$CLUSTER_DIR/nginx"
  mkdir -p "$dir"
  if ! alive "$dir/nginx.pid" nginx; then
    port_free nginx "$nginx_port"
    write_nginx_config
    log "starting nginx"
    nginx -q -e "$dir/error.log" -c "$dir/nginx.conf" || fail "nginx did not start; its log: $dir/error.log"
  fi
  wait_up nginx "$dir/error.log" 30 "" "" http_up "http://$HOST:$nginx_port"
}

stop_nginx() { halt nginx "$CLUSTER_DIR/nginx/nginx.pid" nginx 30; }

# ---------------------------------------------------------------- commands

status_line() { printf '%s %s %s %s\n' "$1" "$2" "$3" "$4"; }

status() {
  local n state role up down=0
  if http_up "http://$HOST:$nginx_port"; then up=up; else up=down; down=1; fi
  status_line nginx - "http://$HOST:$nginx_port" "$up"
  for n in "${NODES[@]}"; do
    if http_up "http://$HOST:$(api_port "$n")"; then up=up; else up=down; down=1; fi
    status_line "api$n" - "http://$HOST:$(api_port "$n")" "$up"
  done
  for n in "${NODES[@]}"; do
    state="$(pg_state "$n")"
    role="${state%% *}"
    if [ "${state#* }" = running ]; then up=up; else up=down; down=1; fi
    status_line "pg$n" "${role:--}" "$HOST:$(pg_port "$n")" "$up"
  done
  for n in "${NODES[@]}"; do
    role="$(redis_role "$n")"
    if [ -n "$role" ]; then up=up; else up=down; down=1; fi
    status_line "redis$n" "${role:--}" "$HOST:$(redis_port "$n")" "$up"
  done
  for n in "${NODES[@]}"; do
    if sentinel_up "$n"; then up=up; else up=down; down=1; fi
    status_line "sentinel$n" - "$HOST:$(sentinel_port "$n")" "$up"
  done
  for n in "${NODES[@]}"; do
    if etcd_healthy "$n"; then up=up; else up=down; down=1; fi
    status_line "etcd$n" - "http://$HOST:$(etcd_port "$n")" "$up"
  done
  return "$down"
}

start() {
  log "installing what is missing and building the service"
  WITH_CLUSTER_TOOLS=1 NINJA_TARGETS="${NINJA_TARGETS:-} api" "$ROOT/scripts/setup.sh" >&2
  mkdir -p "$CLUSTER_DIR"
  # PostgreSQL runs as an account of its own, which must reach its folders.
  chmod 755 "$CLUSTER_DIR"
  if [ "$(id -u)" = 0 ] && ! runuser -u postgres -- test -x "$CLUSTER_DIR"; then
    fail "the account postgres cannot reach $CLUSTER_DIR (a folder above it is closed to it); choose another CLUSTER_DIR"
  fi
  [ -f "$CLUSTER_DIR/ports" ] || echo "CLUSTER_PORT_BASE=$CLUSTER_PORT_BASE" > "$CLUSTER_DIR/ports"
  make_secrets
  load_secrets
  start_etcd
  start_postgres
  start_redis
  start_sentinels
  start_api
  start_nginx
  log "cluster running under $CLUSTER_DIR; nginx on http://$HOST:$nginx_port"
  status
}

stop() {
  [ -d "$CLUSTER_DIR" ] || { log "no cluster under $CLUSTER_DIR"; return 0; }
  load_secrets
  stop_nginx
  stop_api
  stop_redis
  stop_postgres
  stop_etcd
  log "cluster stopped; its data stays under $CLUSTER_DIR"
}

load_ports
case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) load_secrets; status ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
