# Storage layer cost: our query layer and Redis client against libpq and hiredis directly.
echo
echo "storage layer, one connection, sequential calls:"
"$ROOT/build/bench/layer_bench" "host=127.0.0.1 port=$TEST_PG_PORT user=postgres password=$TEST_PG_PASSWORD dbname=bench" \
  127.0.0.1 "$TEST_REDIS_PORT" "$TEST_REDIS_PASSWORD" "${LAYER_ITERATIONS:-5000}"
