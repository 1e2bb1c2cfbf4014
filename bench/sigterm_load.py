"""SIGTERM under load: starts one service instance, keeps CONNECTIONS clients
sending guarded province reads on kept-alive connections, sends SIGTERM after
a while and prints one line: the requests answered 2xx, answered otherwise,
lost (sent, or written to a connection the server had closed, and never
answered), refused (the connection was refused: never sent), the time from
the signal to the process's end in ms, and its exit status.

  python3 sigterm_load.py API_BIN CONFIG_DIR PORT CONNECTIONS SECONDS_BEFORE_SIGNAL
CONFIG_DIR holds config.json and an empty cmd/api and logs/ (the service's
working directory is CONFIG_DIR/cmd/api)."""
import http.client
import json
import os
import signal
import subprocess
import sys
import threading
import time

api_bin, root, port, connections, before = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])

process = subprocess.Popen([api_bin], cwd=os.path.join(root, "cmd", "api"), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
for _ in range(200):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
        c.request("GET", "/ping")
        if c.getresponse().status == 200:
            break
    except OSError:
        time.sleep(0.05)
login = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
login.request("POST", "/login", json.dumps({"email": "admin@veyra.local", "password": "admin12345"}),
              {"Content-Type": "application/json"})
token = json.loads(login.getresponse().read())["data"]["token"]
headers = {"Authorization": "Bearer " + token}

counts = {"ok": 0, "other": 0, "lost": 0, "refused": 0}
lock = threading.Lock()
running = True


def client():
    conn = None
    while running:
        if conn is None:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            try:
                conn.connect()
            except OSError:
                with lock:
                    counts["refused"] += 1
                conn = None
                time.sleep(0.01)
                continue
        try:
            conn.request("GET", "/master-data/provinces/", headers=headers)
            reply = conn.getresponse()
            reply.read()
            outcome = "ok" if 200 <= reply.status < 300 else "other"
            if reply.will_close:
                conn.close()
                conn = None
        except (OSError, http.client.HTTPException):
            outcome = "lost"
            conn.close()
            conn = None
        with lock:
            counts[outcome] += 1


threads = [threading.Thread(target=client) for _ in range(connections)]
for t in threads:
    t.start()
time.sleep(before)
signalled = time.monotonic()
process.send_signal(signal.SIGTERM)
status = process.wait()
exit_ms = (time.monotonic() - signalled) * 1000
time.sleep(0.5)
running = False
for t in threads:
    t.join()
print("%d %d %d %d %.0f %d" % (counts["ok"], counts["other"], counts["lost"], counts["refused"], exit_ms,
                               128 - status if status < 0 else status))
