# What status polls of a job with a long log make the service hold: a
# background import of STATUS_ROWS one-letter province rows (default
# 3 000 000, a file of about 6 MB), every row refused, so that the job stores
# one log entry and one error text per row (about 300 MB of log). Once it has
# completed, its status is polled once and then four times at once; printed:
# the service's resident memory before, at the peak of (VmHWM, reset just
# before, or the largest sampled meanwhile) and a second after the polls, and
# the size and time of the replies.
status_rows="${STATUS_ROWS:-3000000}"
status_token="$(curl -sf -X POST "http://127.0.0.1:$api_port/login" \
  -d '{"email":"admin@veyra.local","password":"admin12345"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"
python3 - "$work/one-letter.multipart" "$status_rows" <<'PY'
import sys
path, rows = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as out:
    out.write(b"--bench-boundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"rows.csv\"\r\n"
              b"Content-Type: text/csv\r\n\r\nname\n")
    out.write(b"a\n" * rows)
    out.write(b"\r\n--bench-boundary--\r\n")
PY
status_url() { echo "http://127.0.0.1:$api_port/master-data/provinces/import/status/$1"; }
# The head of the status reply (the job's members come first); the rest is
# not read, so curl's complaint about the closed pipe is not a failure.
status_head() { curl -s -H "Authorization: Bearer $status_token" "$(status_url "$1")" | head -c 400 || true; }
kib() { awk -v field="$2:" '$1 == field {print $2}' "/proc/$1/status"; }
mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k/1024}'; }

job_started="$(date +%s.%N)"
job_id="$(curl -sf -X POST -H "Authorization: Bearer $status_token" \
  -H "Content-Type: multipart/form-data; boundary=bench-boundary" --data-binary "@$work/one-letter.multipart" \
  "http://127.0.0.1:$api_port/master-data/provinces/import" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["job_id"])')"
until status_head "$job_id" | grep -q '"status":"completed"'; do sleep 1; done
job_seconds="$(awk -v a="$(date +%s.%N)" -v b="$job_started" 'BEGIN{printf "%.1f", a - b}')"
log_bytes="$(redis-cli -h 127.0.0.1 -p "$TEST_REDIS_PORT" -a "$TEST_REDIS_PASSWORD" --no-auth-warning \
  STRLEN "import_job:$job_id:logs")"
errors_bytes="$(redis-cli -h 127.0.0.1 -p "$TEST_REDIS_PORT" -a "$TEST_REDIS_PASSWORD" --no-auth-warning \
  STRLEN "import_job:$job_id:errors")"

echo
echo "job status polls: job of $status_rows refused rows, done in $job_seconds s; log $(mib $((log_bytes / 1024))) MiB," \
  "error texts $(mib $((errors_bytes / 1024))) MiB"
printf '%-22s %11s %10s %10s %10s %12s %9s\n' "polls" "before MiB" "peak MiB" "added MiB" "after MiB" "reply MiB" "seconds"
for polls in 1 4; do
  sleep 2
  echo 5 > "/proc/$api_pid/clear_refs"
  before="$(kib "$api_pid" VmRSS)"
  started="$(date +%s.%N)"
  pollers=()
  for i in $(seq 1 "$polls"); do
    curl -s -o /dev/null -w '%{size_download}\n' -H "Authorization: Bearer $status_token" "$(status_url "$job_id")" \
      > "$work/poll.$i" &
    pollers+=($!)
  done
  # VmHWM is kept by the kernel in steps: the resident memory sampled
  # meanwhile counts too.
  sampled="$before"
  while kill -0 "${pollers[@]}" 2>/dev/null; do
    now="$(kib "$api_pid" VmRSS)"
    [ "$now" -gt "$sampled" ] && sampled="$now"
    sleep 0.02
  done
  wait "${pollers[@]}"
  seconds="$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN{printf "%.1f", a - b}')"
  peak="$(kib "$api_pid" VmHWM)"
  [ "$sampled" -gt "$peak" ] && peak="$sampled"
  sleep 1
  after="$(kib "$api_pid" VmRSS)"
  printf '%-22s %11s %10s %10s %10s %12s %9s\n' "$polls at once" "$(mib "$before")" "$(mib "$peak")" \
    "$(mib $((peak - before)))" "$(mib "$after")" "$(mib $(($(cat "$work/poll.1") / 1024)))" "$seconds"
done
