# What one client can make the service hold: the memory of one listing request
# that names a column thousands of times, and the size of the metrics
# exposition and the memory after thousands of requests for unserved paths.
rss_mb() { awk '/VmRSS/ {printf "%.1f", $2/1024}' "/proc/$1/status"; }

# Runs one request in the background and prints the largest resident memory
# seen while it runs, less the memory before it, in MiB.
rss_growth_during() {
  local before peak now
  before="$(rss_mb "$api_pid")"
  peak="$before"
  "$@" >/dev/null 2>&1 &
  local request=$!
  while kill -0 "$request" 2>/dev/null; do
    now="$(rss_mb "$api_pid")"
    peak="$(awk -v a="$peak" -v b="$now" 'BEGIN{print (b > a) ? b : a}')"
    sleep 0.05
  done
  wait "$request" || true
  awk -v a="$peak" -v b="$before" 'BEGIN{printf "%.1f", a - b}'
}

python3 - "$work/repeated.json" <<'PY'
import json, sys
columns = [{"data": "name", "searchable": True, "orderable": True}] * 2000
order = [{"column": "name", "dir": "asc"}] * 2000
json.dump({"draw": 1, "length": 10, "columns": columns, "order": order}, open(sys.argv[1], "w"))
searched = {"draw": 1, "length": 10, "search": {"value": "x" * 100000}, "columns": columns}
json.dump(searched, open(sys.argv[1] + ".search", "w"))
PY
list_with() {
  curl -s -o /dev/null --max-time 120 -X POST -H "Authorization: Bearer $token" --data-binary "@$1" \
    "http://127.0.0.1:$api_port/master-data/provinces/list"
}

echo
echo "one request, resident memory growth while it runs:"
printf '%-58s %8s MiB\n' "listing, 2000 columns x 2000 sort entries on one column" \
  "$(rss_growth_during list_with "$work/repeated.json")"
printf '%-58s %8s MiB\n' "listing, 2000 searchable columns x 100 kB search text" \
  "$(rss_growth_during list_with "$work/repeated.json.search")"

exposition_bytes() { curl -s "http://127.0.0.1:$api_port/metrics" | wc -c; }
before_bytes="$(exposition_bytes)"
before_rss="$(rss_mb "$api_pid")"
seq 1 5000 | sed "s|.*|url = \"http://127.0.0.1:$api_port/no-such-path-&\"\noutput = /dev/null|" > "$work/unserved.curl"
curl -s --no-progress-meter --parallel --parallel-max 16 -K "$work/unserved.curl"
seq 1 5000 | sed "s|.*|url = \"http://127.0.0.1:$api_port/docs/no-such-file-&\"\noutput = /dev/null|" > "$work/missing.curl"
curl -s --no-progress-meter --parallel --parallel-max 16 -K "$work/missing.curl"
seq 1 5000 | sed "s|.*|url = \"http://127.0.0.1:$api_port/ping\"\nrequest = \"M&\"\noutput = /dev/null|" > "$work/methods.curl"
curl -s --no-progress-meter --parallel --parallel-max 16 -K "$work/methods.curl"
echo
echo "metrics after 5000 unrouted paths, 5000 missing /docs files and 5000 made-up methods:"
echo "exposition: $before_bytes -> $(exposition_bytes) bytes; resident memory: $before_rss -> $(rss_mb "$api_pid") MiB"

# Routed requests count under their route's pattern: neither reads of ids that
# are not 26 bytes long nor spellings of a file that the static route serves
# add series.
before_bytes="$(exposition_bytes)"
before_rss="$(rss_mb "$api_pid")"
seq 1 5000 | sed "s|.*|url = \"http://127.0.0.1:$api_port/master-data/provinces/id-&\"\noutput = /dev/null|" > "$work/ids.curl"
curl -s --no-progress-meter --parallel --parallel-max 16 -K "$work/ids.curl"
seq 1 5000 | sed "s|.*|url = \"http://127.0.0.1:$api_port/docs/&/../index.html\"\npath-as-is\noutput = /dev/null|" > "$work/spellings.curl"
curl -s --no-progress-meter --parallel --parallel-max 16 -K "$work/spellings.curl"
echo "metrics after 5000 unauthenticated reads of short ids and 5000 spellings of /docs/index.html:"
echo "exposition: $before_bytes -> $(exposition_bytes) bytes; resident memory: $before_rss -> $(rss_mb "$api_pid") MiB"
