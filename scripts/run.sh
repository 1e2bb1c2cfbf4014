#!/usr/bin/env bash
# Sets up everything and runs the service in the foreground on 127.0.0.1:8080
# with a local PostgreSQL and Redis kept under data/ (created on first use,
# reused afterwards). Ctrl-C stops the service; scripts/stop.sh stops the stores.
source "$(dirname "$0")/lib.sh"

"$ROOT/scripts/setup.sh"

DATA="$ROOT/data"
PG_PORT="${PG_PORT:-55432}"
REDIS_PORT="${REDIS_PORT:-56379}"
mkdir -p "$DATA"
chmod 755 "$DATA"

first_use=0
[ -f "$DATA/pg/PG_VERSION" ] || first_use=1
if ! as_db_user "$PG_BIN/pg_ctl" -D "$DATA/pg" status >/dev/null 2>&1; then
  log "starting PostgreSQL on 127.0.0.1:$PG_PORT"
  pg_start "$DATA/pg" "$PG_PORT"
fi
if [ ! -f "$DATA/redis/password" ]; then
  mkdir -p "$DATA/redis"
  head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$DATA/redis/password"
  chmod 600 "$DATA/redis/password"
fi
if ! redis-cli -p "$REDIS_PORT" -a "$(cat "$DATA/redis/password")" --no-auth-warning ping >/dev/null 2>&1; then
  log "starting Redis on 127.0.0.1:$REDIS_PORT"
  redis_start "$DATA/redis" "$REDIS_PORT" "$(cat "$DATA/redis/password")"
fi

if [ "$first_use" = 1 ] || [ ! -f "$DATA/.provisioned" ]; then
  log "provisioning database freight from db/schema.sql and db/seed.sql"
  pg_psql "$DATA/pg" "$PG_PORT" postgres -c "DROP DATABASE IF EXISTS freight" -c "CREATE DATABASE freight"
  pg_psql "$DATA/pg" "$PG_PORT" freight -f "$ROOT/db/schema.sql"
  pg_psql "$DATA/pg" "$PG_PORT" freight -f "$ROOT/db/seed.sql"
  touch "$DATA/.provisioned"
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

log "starting the service (Ctrl-C to stop)"
cd "$ROOT/cmd/api"
exec "$ROOT/build/cmd/api/api"
