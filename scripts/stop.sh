#!/usr/bin/env bash
# Stops the local PostgreSQL and Redis that scripts/run.sh started (data stays in data/).
source "$(dirname "$0")/lib.sh"
redis_stop "$ROOT/data/redis"
pg_stop "$ROOT/data/pg"
log "stopped PostgreSQL and Redis"
