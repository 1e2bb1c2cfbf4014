#!/usr/bin/env bash
# Starts throw-away PostgreSQL and Redis servers on free private ports for the
# tests, each with a streaming replica of its own (for the tests of reads
# routed to replicas; every other test uses the primaries alone), and prints
# the environment the test harness reads.
#   eval "$(scripts/test-servers.sh start /tmp/some-dir)"   ...   scripts/test-servers.sh stop /tmp/some-dir
source "$(dirname "$0")/lib.sh"

cmd="${1:?start|stop}"; dir="${2:?folder}"
case "$cmd" in
  start)
    mkdir -p "$dir"
    pg_port="$(free_port)"; redis_port="$(free_port)"
    pg_replica_port="$(free_port)"; redis_replica_port="$(free_port)"
    redis_password="$(head -c 12 /dev/urandom | base64 | tr -d '/+=')"
    pg_start "$dir/pg" "$pg_port"
    redis_start "$dir/redis" "$redis_port" "$redis_password"
    pg_replica_start "$dir/pg-replica" "$dir/pg" "$pg_port" "$pg_replica_port"
    redis_replica_start "$dir/redis-replica" "$redis_replica_port" "$redis_password" "$redis_port"
    cat <<ENV
export TEST_PG_HOST=127.0.0.1
export TEST_PG_PORT=$pg_port
export TEST_PG_USER=postgres
export TEST_PG_PASSWORD='$(pg_password "$dir/pg")'
export TEST_PG_DATA='$dir/pg'
export TEST_PG_BIN='$PG_BIN'
export TEST_PG_REPLICA_PORT=$pg_replica_port
export TEST_PG_REPLICA_DATA='$dir/pg-replica'
export TEST_REDIS_HOST=127.0.0.1
export TEST_REDIS_PORT=$redis_port
export TEST_REDIS_PASSWORD='$redis_password'
export TEST_REDIS_DIR='$dir/redis'
export TEST_REDIS_REPLICA_PORT=$redis_replica_port
export TEST_REDIS_REPLICA_DIR='$dir/redis-replica'
export TEST_SCHEMA='$ROOT/db/schema.sql'
export TEST_SEED='$ROOT/db/seed.sql'
ENV
    ;;
  stop)
    redis_stop "$dir/redis-replica"
    redis_stop "$dir/redis"
    pg_stop "$dir/pg-replica"
    pg_stop "$dir/pg"
    ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
