#!/usr/bin/env bash
# Stops the local PostgreSQL and Redis that scripts/run.sh started, found by
# their folders under data/ (the data stays there).
source "$(dirname "$0")/lib.sh"
redis_stop "$ROOT/data/redis"
pg_stop "$ROOT/data/pg"
log "stopped PostgreSQL and Redis"
