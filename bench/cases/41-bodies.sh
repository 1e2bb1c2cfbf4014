# What clients without a session, or with a slow line, can make the service
# hold with request bodies: the resident memory before, at the peak of and
# after 24 concurrent unauthenticated 64 MiB uploads; 1000 connections that
# trickle a body a byte every 10 s, and when the service closes them; and an
# honest 64 MiB upload sent at 1 MiB/s meanwhile. Uses the settings' defaults
# (body time-out 30 s, least body rate 16 KiB/s, 256 MiB of bodies at once).
body_rss_mb() { awk '/VmRSS/ {printf "%.1f", $2/1024}' "/proc/$api_pid/status"; }
any_running() {
  local p
  for p in "$@"; do kill -0 "$p" 2>/dev/null && return 0; done
  return 1
}
bodies_token="$(curl -sf -X POST "http://127.0.0.1:$api_port/login" \
  -d '{"email":"admin@veyra.local","password":"admin12345"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"

head -c $((64 << 20)) /dev/zero | tr '\0' 'x' > "$work/upload-64mib"
echo
echo "24 concurrent unauthenticated 64 MiB uploads to POST /master-data/cities/import:"
before="$(body_rss_mb)"
peak="$before"
upload_pids=()
for i in $(seq 1 24); do
  curl -s -o /dev/null -w '%{http_code}\n' --max-time 120 -X POST -T "$work/upload-64mib" -H 'Expect:' \
    -H 'Content-Type: multipart/form-data; boundary=x' \
    "http://127.0.0.1:$api_port/master-data/cities/import" > "$work/upload-$i.code" 2>/dev/null &
  upload_pids+=("$!")
done
while any_running "${upload_pids[@]}"; do
  now="$(body_rss_mb)"
  peak="$(awk -v a="$peak" -v b="$now" 'BEGIN{print (b > a) ? b : a}')"
  sleep 0.05
done
wait "${upload_pids[@]}" 2>/dev/null || true
sleep 3  # past the two seconds a refused connection lingers
after="$(body_rss_mb)"
echo "replies (000: the connection ended before a reply): $(cat "$work"/upload-*.code | sort | uniq -c | awk '{printf "%s x %s  ", $1, $2}')"
awk -v b="$before" -v p="$peak" -v a="$after" \
  'BEGIN{printf "resident memory: before %.1f MiB, peak %.1f MiB (+%.1f), after %.1f MiB (+%.1f)\n", b, p, p - b, a, a - b}'

cat > "$work/bodies.py" <<'PY'
import resource, select, socket, statistics, sys, threading, time

port, token = int(sys.argv[1]), sys.argv[2]
count, announced, period, window = 1000, 65536, 10.0, 60.0
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

def honest_upload(result):
    """64 MiB sent at 1 MiB/s in 64 KiB pieces; a multipart body without a
    file part, so the handler answers 400 "File is required" once it has
    the whole body."""
    size = 64 << 20
    head = ("POST /master-data/cities/import HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
            "Authorization: Bearer %s\r\nContent-Type: multipart/form-data; boundary=x\r\n"
            "Content-Length: %d\r\n\r\n" % (token, size)).encode()
    piece = b"y" * 65536
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port))
    try:
        s.sendall(head)
        for i in range(size // len(piece)):
            time.sleep(max(0.0, start + i / 16.0 - time.monotonic()))
            s.sendall(piece)
        reply = s.recv(4096).decode(errors="replace")
        result.append("%s after %.1f s" % (reply.split("\r\n")[0] or "no reply", time.monotonic() - start))
    except OSError as e:
        result.append("failed after %.1f s: %s" % (time.monotonic() - start, e))
    finally:
        s.close()

honest = []
uploader = threading.Thread(target=honest_upload, args=(honest,))
uploader.start()

head = ("POST /login HTTP/1.1\r\nHost: bench\r\nContent-Length: %d\r\n\r\n" % announced).encode()
start = time.monotonic()
open_sockets = {}
poller = select.poll()
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(head)
    s.setblocking(False)
    open_sockets[s.fileno()] = s
    poller.register(s.fileno(), select.POLLIN)
closed_at, replied = [], 0

def close(fd):
    closed_at.append(time.monotonic() - start)
    poller.unregister(fd)
    open_sockets.pop(fd).close()

next_byte = start + period
while open_sockets and time.monotonic() - start < window:
    for fd, _ in poller.poll(max(0.0, next_byte - time.monotonic()) * 1000):
        try:
            data = open_sockets[fd].recv(4096)
        except OSError:
            data = b""
        if data:
            replied += 1
        close(fd)
    if time.monotonic() >= next_byte:
        for fd, s in list(open_sockets.items()):
            try:
                s.send(b" ")
            except OSError:
                close(fd)
        next_byte += period
still_open = len(open_sockets)
for fd in list(open_sockets):
    open_sockets.pop(fd).close()
deadline = 30 + announced / 16384
print("%d connections announcing %d bytes, a byte every %.0f s (deadline %.0f s + %d B at 16 KiB/s = %.0f s):"
      % (count, announced, period, 30, announced, deadline))
if closed_at:
    print("closed by the service within %.0f s: %d (first %.1f s, median %.1f s, last %.1f s); with a reply: %d; "
          "still open: %d" % (window, len(closed_at), min(closed_at), statistics.median(closed_at), max(closed_at),
                              replied, still_open))
else:
    print("closed by the service within %.0f s: 0; still open: %d" % (window, still_open))
uploader.join()
print("honest 64 MiB upload at 1 MiB/s, meanwhile: %s" % honest[0])
PY
echo
python3 "$work/bodies.py" "$api_port" "$bodies_token"
echo "resident memory after the trickling connections: $(body_rss_mb) MiB"
