# Shared shell helpers of the project scripts (sourced, not run).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PG_BIN="/usr/lib/postgresql/15/bin"

log() { printf '==> %s\n' "$*" >&2; }

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Runs a command as the unprivileged database owner when we are root
# (PostgreSQL refuses to run as root), otherwise as ourselves.
as_db_user() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# pg_start DIR PORT: initialise (first use) and start a cluster in DIR on PORT,
# with a superuser "postgres" whose password is in DIR/.password. Writes are
# not flushed to disk (fsync off, for throw-away servers) unless PG_FSYNC=on.
pg_start() {
  local dir="$1" port="$2"
  mkdir -p "$dir"
  if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$dir"; chmod 700 "$dir"; fi
  if [ ! -f "$dir/PG_VERSION" ]; then
    local pwfile
    pwfile="$(mktemp)"
    head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$pwfile"
    if [ "$(id -u)" = 0 ]; then chown postgres "$pwfile"; fi
    as_db_user "$PG_BIN/initdb" -D "$dir" -U postgres --pwfile="$pwfile" -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
    as_db_user cp "$pwfile" "$dir/.password"
    rm -f "$pwfile"
  fi
  as_db_user "$PG_BIN/pg_ctl" -D "$dir" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=${PG_FSYNC:-off} -c max_connections=300" start >/dev/null
}

# pg_replica_start DIR PRIMARY_DIR PRIMARY_PORT PORT: a streaming replica in
# DIR of the cluster that pg_start runs in PRIMARY_DIR, started on PORT (hot
# standby: it answers reads). Its first start copies the primary
# (pg_basebackup -R writes the standby settings); the password is the
# primary's.
pg_replica_start() {
  local dir="$1" primary_dir="$2" primary_port="$3" port="$4"
  mkdir -p "$dir"
  if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$dir"; chmod 700 "$dir"; fi
  if [ ! -f "$dir/PG_VERSION" ]; then
    as_db_user env PGPASSWORD="$(pg_password "$primary_dir")" \
      "$PG_BIN/pg_basebackup" -h 127.0.0.1 -p "$primary_port" -U postgres -D "$dir" -R -X stream -c fast >/dev/null 2>&1
  fi
  as_db_user "$PG_BIN/pg_ctl" -D "$dir" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=${PG_FSYNC:-off} -c max_connections=300" start >/dev/null
}

pg_stop() {
  local dir="$1"
  [ -f "$dir/postmaster.pid" ] && as_db_user "$PG_BIN/pg_ctl" -D "$dir" -m fast -w stop >/dev/null 2>&1 || true
}

pg_password() { as_db_user cat "$1/.password"; }

# psql against a cluster started by pg_start: pg_psql DIR PORT DB [psql args...]
pg_psql() {
  local dir="$1" port="$2" db="$3"; shift 3
  PGPASSWORD="$(pg_password "$dir")" psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d "$db" "$@"
}

# redis_start DIR PORT PASSWORD (a replica that connects is sent the data at once)
redis_start() {
  local dir="$1" port="$2" password="$3"
  mkdir -p "$dir"
  redis-server --port "$port" --bind 127.0.0.1 --dir "$dir" --daemonize yes \
    --pidfile "$dir/redis.pid" --logfile "$dir/redis.log" --save "" --appendonly no --repl-diskless-sync-delay 0 \
    ${password:+--requirepass "$password"} >/dev/null
  for _ in $(seq 1 100); do
    redis-cli -p "$port" ${password:+-a "$password" --no-auth-warning} ping >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  log "redis did not start on port $port"; return 1
}

# redis_replica_start DIR PORT PASSWORD MASTER_PORT: a replica of the server
# that redis_start runs on MASTER_PORT with the same password; returns once
# it has the master's data.
redis_replica_start() {
  local dir="$1" port="$2" password="$3" master_port="$4"
  mkdir -p "$dir"
  redis-server --port "$port" --bind 127.0.0.1 --dir "$dir" --daemonize yes \
    --pidfile "$dir/redis.pid" --logfile "$dir/redis.log" --save "" --appendonly no \
    --replicaof 127.0.0.1 "$master_port" ${password:+--requirepass "$password" --masterauth "$password"} >/dev/null
  for _ in $(seq 1 100); do
    redis-cli -p "$port" ${password:+-a "$password" --no-auth-warning} info replication 2>/dev/null |
      grep -q '^master_link_status:up' && return 0
    sleep 0.05
  done
  log "redis replica did not start on port $port"; return 1
}

redis_stop() {
  local dir="$1"
  if [ -f "$dir/redis.pid" ]; then kill "$(cat "$dir/redis.pid")" 2>/dev/null || true; rm -f "$dir/redis.pid"; fi
}
