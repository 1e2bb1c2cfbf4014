# SIGTERM under load: instances of their own over the bench database, each
# ended by SIGTERM while clients keep sending guarded reads. Prints, as
# medians over SIGTERM_ROUNDS (3) rounds: requests answered 2xx, lost (sent
# and never answered), refused (never sent), and the time from the signal to
# the exit. SIGTERM_BEFORE_BIN=... also measures another build the same way.
sigterm_round() {
  local bin="$1" dir="$work/sigterm-$RANDOM"
  local port
  port="$(free_port)"
  mkdir -p "$dir/cmd/api" "$dir/logs"
  python3 - "$work/svc/config.json" "$dir/config.json" "$port" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
doc["config"]["bench"]["app"]["port"] = int(sys.argv[3])
json.dump(doc, open(sys.argv[2], "w"))
PY
  python3 "$ROOT/bench/sigterm_load.py" "$bin" "$dir" "$port" "${SIGTERM_CONNECTIONS:-32}" 2
  rm -rf "$dir"
}
sigterm_case() {
  local label="$1" bin="$2" round
  for ((round = 0; round < ${SIGTERM_ROUNDS:-3}; round++)); do sigterm_round "$bin"; done | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
ok, other, lost, refused, exit_ms, status = (statistics.median(c) for c in zip(*rows))
print("%-24s %8d %8d %8d %8d %10.0f %6d" % (sys.argv[1], ok, other, lost, refused, exit_ms, status))' "$label"
}
echo
echo "SIGTERM after 2 s of guarded reads on ${SIGTERM_CONNECTIONS:-32} kept-alive connections (medians):"
printf '%-24s %8s %8s %8s %8s %10s %6s\n' "build" "2xx" "other" "lost" "refused" "exit ms" "status"
sigterm_case "service" "${API_BIN:-$ROOT/build/cmd/api/api}"
[ -n "${SIGTERM_BEFORE_BIN:-}" ] && sigterm_case "before" "$SIGTERM_BEFORE_BIN"
true
