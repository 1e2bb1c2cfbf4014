#!/usr/bin/env bash
# Starts over: stops the local stores of scripts/run.sh and deletes data/
# (the database, the Redis data and the remembered ports). Asks first unless
# given --yes. config.json is kept; delete it too for fresh passwords.
source "$(dirname "$0")/lib.sh"

[ -d "$ROOT/data" ] || { log "nothing to reset: no data/"; exit 0; }
if [ "${1:-}" != --yes ]; then
  read -r -p "Delete data/ with the local database and Redis data? Type yes: " answer
  [ "$answer" = yes ] || { log "kept data/"; exit 1; }
fi
"$ROOT/scripts/stop.sh"
rm -rf "$ROOT/data"
log "deleted data/; the next scripts/run.sh provisions a fresh database"
