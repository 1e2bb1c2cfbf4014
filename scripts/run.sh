#!/usr/bin/env bash
# Sets up everything and runs the service in the foreground on 127.0.0.1:8080
# with a local PostgreSQL and Redis kept under data/. The database is created
# and provisioned from db/schema.sql and db/seed.sql only when it does not
# exist yet; an existing one is never dropped (scripts/reset.sh starts over)
# but brought up to date (scripts/upgrade-db.sh).
# The ports of the first run (PG_PORT, REDIS_PORT, defaults 55432 and 56379)
# are kept in data/ports and reused by later runs and by scripts/stop.sh.
# Ctrl-C stops the service; scripts/stop.sh stops the stores.
source "$(dirname "$0")/lib.sh"

log "installing what is missing and building the service"
NINJA_TARGETS=api "$ROOT/scripts/setup.sh"

DATA="$ROOT/data"
mkdir -p "$DATA"
chmod 755 "$DATA"
if [ -f "$DATA/ports" ]; then
  wanted_pg="${PG_PORT:-}" wanted_redis="${REDIS_PORT:-}"
  source "$DATA/ports"
  if { [ -n "$wanted_pg" ] && [ "$wanted_pg" != "$PG_PORT" ]; } ||
     { [ -n "$wanted_redis" ] && [ "$wanted_redis" != "$REDIS_PORT" ]; }; then
    log "data/ports keeps the ports of the first run ($PG_PORT, $REDIS_PORT); scripts/reset.sh starts over"
  fi
else
  PG_PORT="${PG_PORT:-55432}"
  REDIS_PORT="${REDIS_PORT:-56379}"
  printf 'PG_PORT=%s\nREDIS_PORT=%s\n' "$PG_PORT" "$REDIS_PORT" > "$DATA/ports"
fi

log "stores: PostgreSQL on 127.0.0.1:$PG_PORT, Redis on 127.0.0.1:$REDIS_PORT"
if ! as_db_user "$PG_BIN/pg_ctl" -D "$DATA/pg" status >/dev/null 2>&1; then
  log "starting PostgreSQL"
  PG_FSYNC=on pg_start "$DATA/pg" "$PG_PORT"
fi
if [ ! -f "$DATA/redis/password" ]; then
  mkdir -p "$DATA/redis"
  head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$DATA/redis/password"
  chmod 600 "$DATA/redis/password"
fi
if ! redis-cli -p "$REDIS_PORT" -a "$(cat "$DATA/redis/password")" --no-auth-warning ping >/dev/null 2>&1; then
  log "starting Redis"
  redis_start "$DATA/redis" "$REDIS_PORT" "$(cat "$DATA/redis/password")"
fi

exists="$(pg_psql "$DATA/pg" "$PG_PORT" postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'freight'")"
if [ "$exists" != 1 ]; then
  log "provisioning: creating database freight from db/schema.sql and db/seed.sql"
  pg_psql "$DATA/pg" "$PG_PORT" postgres -c "CREATE DATABASE freight"
  pg_psql "$DATA/pg" "$PG_PORT" freight -f "$ROOT/db/schema.sql"
  pg_psql "$DATA/pg" "$PG_PORT" freight -f "$ROOT/db/seed.sql"
else
  log "provisioning: database freight exists and is kept; bringing its schema up to date"
  schema_upgrade | pg_psql "$DATA/pg" "$PG_PORT" freight -1 -f -
fi

if [ ! -f "$ROOT/config.json" ]; then
  log "writing config.json from config.example.json"
  PG_PASSWORD="$(pg_password "$DATA/pg")" REDIS_PASSWORD="$(cat "$DATA/redis/password")" \
  PG_PORT="$PG_PORT" REDIS_PORT="$REDIS_PORT" python3 - "$ROOT/config.example.json" "$ROOT/config.json" <<'PY'
import json, os, secrets, sys
doc = json.load(open(sys.argv[1]))
block = doc["config"][doc["env"]]
block["jwt"]["secret"] = secrets.token_urlsafe(48)
db = block["database"]
db["password"] = os.environ["PG_PASSWORD"]
for name in ("master", "slave"):
    db[name]["port"] = int(os.environ["PG_PORT"])
    block["redis"][name]["port"] = int(os.environ["REDIS_PORT"])
    block["redis"][name]["password"] = os.environ["REDIS_PASSWORD"]
with open(sys.argv[2], "w") as out:
    json.dump(doc, out, indent=2)
    out.write("\n")
os.chmod(sys.argv[2], 0o600)
PY
fi

log "starting the service on http://127.0.0.1:8080 (Ctrl-C to stop)"
cd "$ROOT/cmd/api"
exec "$ROOT/build/cmd/api/api"
