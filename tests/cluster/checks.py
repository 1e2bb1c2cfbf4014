#!/usr/bin/env python3
"""Failover and consistency checks against a running cluster of
deploy/cluster.sh (CLUSTER_DIR names it). Each check prints its figures and
"ok" or "FAILED"; the exit status is 1 when one failed. CHECKS (names
separated by spaces) runs some of them only.

The checks, in this order (a later one may need the parts an earlier one
stopped, so each brings them back with "cluster.sh start"):
  read-your-writes       create, update and delete, each read back at once by
                         the same caller through another instance, under a
                         concurrent write load, with the replicas' replay
                         paused for the middle half of the rounds
  replicas-stopped       every PostgreSQL and Redis replica stopped: logins
                         and reads through every instance
  import                 a background import started on api1, polled through
                         api2 and api3 and stopped through api2
  rolling-restart        each instance ended (SIGTERM) and started again in
                         turn under a load of reads and writes through nginx
  redis-master-kill      writes and logins through nginx while the Sentinels
                         move the master
  postgres-primary-kill  writes through nginx while the primary's whole node
                         (Patroni and PostgreSQL) is killed; every write
                         answered 2xx is in the database afterwards
"""
import collections
import http.client
import json
import os
import signal
import subprocess
import sys
import threading
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLUSTER = os.path.join(ROOT, "deploy", "cluster.sh")
CLUSTER_DIR = os.environ["CLUSTER_DIR"]
ROUNDS = int(os.environ.get("ROUNDS", "1000"))
IMPORT_ROWS = int(os.environ.get("IMPORT_ROWS", "50000"))
# How long a fault check waits for the service to recover before giving up.
RECOVERY_LIMIT = float(os.environ.get("RECOVERY_LIMIT", "60"))
CHECKS = os.environ.get("CHECKS", "read-your-writes replicas-stopped import rolling-restart redis-master-kill "
                                   "postgres-primary-kill").split()
ADMIN = ("admin@veyra.local", "admin12345")
STAFF = ("staff@alpha.local", "merchant12345")
SEED_PROVINCE = "01J0SEED040000000000000001"
RUN = uuid.uuid4().hex[:8]

failures = []


def say(text):
    print(text, flush=True)


def check(what, passed, figures=""):
    say("%s - %s%s" % ("ok" if passed else "FAILED", what, ": " + figures if figures else ""))
    if not passed:
        failures.append(what)


# ------------------------------------------------------------------ cluster


def secrets():
    values = {}
    with open(os.path.join(CLUSTER_DIR, "secrets")) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            values[name] = value
    return values


SECRETS = secrets()


def status():
    """{name: (role, address, up)} from "cluster.sh status"."""
    out = subprocess.run([CLUSTER, "status"], capture_output=True, text=True).stdout
    parts = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4:
            parts[fields[0]] = (fields[1], fields[2], fields[3] == "up")
    return parts


def start_cluster():
    """Starts every part that is down, as an operator would."""
    done = subprocess.run([CLUSTER, "start"], capture_output=True, text=True)
    if done.returncode != 0:
        say(done.stdout + done.stderr)
        raise SystemExit("cluster.sh start failed")


def port_of(address):
    return int(address.rsplit(":", 1)[1])


def members(parts, prefix, role):
    return [name for name, (r, _, up) in sorted(parts.items()) if name.startswith(prefix) and r == role and up]


def psql(port, sql):
    env = dict(os.environ, PGPASSWORD=SECRETS["PG_PASSWORD"])
    done = subprocess.run(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", str(port),
                           "-U", "postgres", "-d", "freight", "-f", "-"], input=sql, capture_output=True, text=True,
                          env=env)
    if done.returncode != 0:
        raise RuntimeError("psql on port %d: %s" % (port, done.stderr.strip()))
    return done.stdout.strip()


def redis_cli(port, *args):
    return subprocess.run(["redis-cli", "-h", "127.0.0.1", "-p", str(port), "-a", SECRETS["REDIS_PASSWORD"],
                           "--no-auth-warning", *args], capture_output=True, text=True).stdout.strip()


def pid_of(path):
    with open(path) as f:
        return int(f.readline().strip())


def wait_gone(pid, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.1)
    return False


# ------------------------------------------------------------------ HTTP


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def data(self):
        try:
            return json.loads(self.body)["data"]
        except (ValueError, KeyError, TypeError):
            return None


class Client:
    """One keep-alive connection to one base URL; a request that gets no
    answer (refused, reset, timed out) has status 0."""

    def __init__(self, base, token=None):
        self.host, self.port = base.split("//", 1)[1].rsplit(":", 1)
        self.token = token
        self.conn = None

    def request(self, method, path, body=None, content_type="application/json"):
        headers = {}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        if body is not None:
            if not isinstance(body, bytes):
                body = json.dumps(body).encode()
            headers["Content-Type"] = content_type
        try:
            if self.conn is None:
                self.conn = http.client.HTTPConnection(self.host, int(self.port), timeout=30)
            self.conn.request(method, path, body=body, headers=headers)
            answer = self.conn.getresponse()
            reply = Reply(answer.status, answer.headers, answer.read())
            if answer.getheader("Connection", "").lower() == "close":
                self.close()
            return reply
        except (OSError, http.client.HTTPException):
            self.close()
            return Reply(0, {}, b"")

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def login(base, who):
    reply = Client(base).request("POST", "/login", {"email": who[0], "password": who[1]})
    data = reply.data()
    return (data or {}).get("token") if reply.status == 200 else None


def outcome(reply):
    """How a failed request is counted: its status, and "+Retry-After"
    when a 503 carries one."""
    if reply.status == 0:
        return "no answer"
    if reply.status == 503 and reply.headers.get("Retry-After"):
        return "503+Retry-After"
    return str(reply.status)


class Load:
    """Threads that repeat an operation against a client of their own until
    stopped; every result is kept with its time: (time, ok, outcome, id)."""

    def __init__(self, make_client, operation, threads):
        self.results = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self.run, args=(make_client, operation)) for _ in range(threads)]

    def run(self, make_client, operation):
        client = make_client()
        while not self.stopping.is_set():
            ok, what, row_id = operation(client)
            with self.lock:
                self.results.append((time.time(), ok, what, row_id))
            if not ok:
                time.sleep(0.05)
        client.close()

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        for t in self.threads:
            t.join()

    def since(self, start):
        with self.lock:
            return [r for r in self.results if r[0] >= start]


def create_province(client):
    reply = client.request("POST", "/master-data/provinces/", {"name": "load %s %s" % (RUN, uuid.uuid4().hex[:12])})
    ok = reply.status in (200, 201)
    return ok, "ok" if ok else outcome(reply), (reply.data() or {}).get("id") if ok else None


def read_province(client):
    reply = client.request("GET", "/master-data/provinces/" + SEED_PROVINCE)
    return reply.status == 200, "ok" if reply.status == 200 else outcome(reply), None


def login_once(client):
    reply = client.request("POST", "/login", {"email": STAFF[0], "password": STAFF[1]})
    ok = reply.status == 200 and bool((reply.data() or {}).get("token"))
    return ok, "ok" if ok else outcome(reply), None


def failure_summary(results):
    counts = collections.Counter(r[2] for r in results if not r[1])
    return ", ".join("%d %s" % (n, what) for what, n in sorted(counts.items())) or "none"


def recovery(results, fault_time):
    """Seconds from the fault to the first success after the last failure,
    and the longest stretch without a success, over the results after the
    fault."""
    after = sorted(r for r in results if r[0] >= fault_time)
    failed = [r[0] for r in after if not r[1]]
    recovered = 0.0
    if failed:
        later = [r[0] for r in after if r[1] and r[0] > failed[-1]]
        recovered = later[0] - fault_time if later else float("inf")
    gap, last = 0.0, fault_time
    for t, ok, _, _ in after:
        if ok:
            gap = max(gap, t - last)
            last = t
    if after:
        gap = max(gap, after[-1][0] - last)
    return recovered, gap


def instances(parts):
    return [parts["api%d" % n][1] for n in (1, 2, 3)]


# ------------------------------------------------------------------ checks


def replay(parts, pause):
    for name in members(parts, "pg", "replica"):
        psql(port_of(parts[name][1]), "SELECT pg_wal_replay_%s()" % ("pause" if pause else "resume"))


def maintenance(parts, on):
    node = members(parts, "pg", "primary")[0]
    done = subprocess.run(["patronictl", "-c", os.path.join(CLUSTER_DIR, node, "patroni.yml"),
                           "pause" if on else "resume", "--wait"], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("patronictl %s: %s" % ("pause" if on else "resume", done.stderr.strip()))


def replay_paused(parts):
    """Per replica: whether its replay is still paused, and how far it is
    behind the primary's WAL in bytes."""
    primary = members(parts, "pg", "primary")[0]
    written = psql(port_of(parts[primary][1]), "SELECT pg_current_wal_lsn()")
    return ["%s %s (%s bytes behind)" % (name, "paused" if paused == "t" else "replaying", behind)
            for name in members(parts, "pg", "replica")
            for paused, behind in [psql(port_of(parts[name][1]),
                                        "SELECT pg_is_wal_replay_paused(), "
                                        "pg_wal_lsn_diff('%s', pg_last_wal_replay_lsn())" % written).split("|")]]


def read_your_writes(parts, nginx):
    apis = instances(parts)
    token = login(apis[0], ADMIN)
    load_token = login(apis[1], STAFF)
    if not token or not load_token:
        check("read-your-writes: logins", False, "no token")
        return
    writers = [Client(api, token) for api in apis]
    readers = [Client(api, token) for api in apis]
    paused_from, paused_to = ROUNDS // 4, 3 * ROUNDS // 4
    ids = []

    def rounds(what, write, stale):
        stale_count, errors, still_paused = 0, collections.Counter(), None
        started = time.time()
        for i in range(ROUNDS):
            if i == paused_from:
                replay(parts, True)
            if i == paused_to:
                still_paused = replay_paused(parts)
                replay(parts, False)
            reply, expected = write(i, writers[i % 3])
            if reply.status not in (200, 201):
                errors["write " + outcome(reply)] += 1
                continue
            back = readers[(i + 1) % 3].request("GET", "/master-data/provinces/" + expected["id"])
            verdict = stale(back, expected)
            if verdict is True:
                stale_count += 1
            elif verdict is not False:
                errors["read " + verdict] += 1
        check("read-your-writes, %s then read through another instance" % what,
              stale_count == 0 and not errors,
              "%d rounds in %.1f s (replay paused in rounds %d-%d, at their end: %s), "
              "%d stale, errors: %s" % (ROUNDS, time.time() - started, paused_from, paused_to - 1,
                                       ", ".join(still_paused or []) or "-", stale_count, dict(errors) or "none"))

    def create(i, client):
        name = "ryw %s %d" % (RUN, i)
        reply = client.request("POST", "/master-data/provinces/", {"name": name})
        row = {"id": (reply.data() or {}).get("id", ""), "name": name}
        if reply.status in (200, 201):
            ids.append(row["id"])
        return reply, row

    def update(i, client):
        row = {"id": ids[i], "name": "ryw %s %d updated" % (RUN, i)}
        return client.request("PUT", "/master-data/provinces/" + row["id"], {"name": row["name"]}), row

    def delete(i, client):
        return client.request("DELETE", "/master-data/provinces/" + ids[i]), {"id": ids[i]}

    def missing_or_old(back, row):
        if back.status == 404:
            return True
        if back.status != 200:
            return outcome(back)
        return (back.data() or {}).get("name") != row["name"]

    def still_there(back, _):
        if back.status == 200:
            return True
        return False if back.status == 404 else outcome(back)

    # Patroni resumes a replay it finds paused, unless in maintenance mode.
    maintenance(parts, True)
    try:
        with Load(lambda: Client(nginx, load_token), create_province, 4) as load:
            rounds("create", create, missing_or_old)
            if len(ids) == ROUNDS:
                rounds("update", update, missing_or_old)
                rounds("delete", delete, still_there)
            else:
                check("read-your-writes, update and delete", False,
                      "only %d of %d creates succeeded" % (len(ids), ROUNDS))
        say("   concurrent write load: %d writes, failed: %s" % (len(load.results), failure_summary(load.results)))
    finally:
        replay(parts, False)
        maintenance(parts, False)


def replicas_stopped(parts):
    # Tokens of logins made before, for the reads when logins fail.
    earlier = [login(api, ADMIN) for api in instances(parts)]
    pg_replicas = members(parts, "pg", "replica")
    redis_replicas = members(parts, "redis", "replica")
    for name in pg_replicas:
        os.kill(pid_of(os.path.join(CLUSTER_DIR, name, "patroni.pid")), signal.SIGTERM)
    for name in redis_replicas:
        redis_cli(port_of(parts[name][1]), "SHUTDOWN", "NOSAVE")
    for name in pg_replicas:
        wait_gone(pid_of(os.path.join(CLUSTER_DIR, name, "patroni.pid")), 60)
    now = status()
    down = [n for n in pg_replicas + redis_replicas if now[n][2]]
    say("   stopped %s (still up: %s)" % (" ".join(pg_replicas + redis_replicas), " ".join(down) or "none"))
    figures, passed = [], not down
    for n, api in enumerate(instances(now), 1):
        bad = collections.Counter()
        for _ in range(10):
            token = login(api, ADMIN)
            if not token:
                bad["login"] += 1
            client = Client(api, token or earlier[n - 1])
            for what, method, path, body in (
                    ("read by id", "GET", "/master-data/provinces/" + SEED_PROVINCE, None),
                    ("listing", "POST", "/master-data/provinces/list",
                     {"draw": 1, "start": 1, "length": 10, "order": [{"column": "name", "dir": "asc"}],
                      "columns": [{"data": "name", "searchable": True, "orderable": True}]}),
                    ("unpaged list", "GET", "/master-data/provinces/?name=DKI%20Jakarta", None)):
                reply = client.request(method, path, body)
                if reply.status != 200:
                    bad["%s %s" % (what, outcome(reply))] += 1
            client.close()
        passed = passed and not bad
        figures.append("api%d %s" % (n, dict(bad) or "all 200"))
    check("replicas stopped: 10 logins, reads by id, listings and unpaged lists per instance", passed,
          "; ".join(figures))
    start_cluster()


def import_through_instances(parts):
    apis = instances(parts)
    token = login(apis[0], ADMIN)
    boundary = "freight" + uuid.uuid4().hex
    rows = "".join("import %s %d\n" % (RUN, i) for i in range(IMPORT_ROWS))
    body = ("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"provinces.csv\"\r\n"
            "Content-Type: text/csv\r\n\r\nname\n%s\r\n--%s--\r\n" % (boundary, rows, boundary)).encode()
    started = Client(apis[0], token).request("POST", "/master-data/provinces/import", body,
                                             "multipart/form-data; boundary=" + boundary)
    job = (started.data() or {}).get("job_id")
    if started.status != 200 or not job:
        check("import: a background job starts on api1", False, "%s %s" % (started.status, started.body[:200]))
        return
    polls = [Client(api, token).request("GET", "/master-data/provinces/import/status/" + job) for api in apis[1:]]
    seen = [((p.data() or {}).get("job") or {}).get("status") for p in polls]
    check("import: %d rows started on api1, polled through api2 and api3" % IMPORT_ROWS,
          all(p.status == 200 for p in polls), "statuses %s" % seen)
    stop = Client(apis[1], token).request("POST", "/master-data/provinces/import/stop", {"job_id": job})
    check("import: stop through api2", stop.status == 200, "%d %s" % (stop.status, stop.body[:120].decode(errors="replace")))
    # The stop answers once the job has ended: read right after it, the record is final.
    final = (Client(apis[2], token).request("GET", "/master-data/provinces/import/status/" + job).data() or {}).get("job") or {}
    time.sleep(2)
    later = (Client(apis[0], token).request("GET", "/master-data/provinces/import/status/" + job).data() or {}).get("job") or {}
    stored = int(psql(port_of(status()[members(status(), "pg", "primary")[0]][1]),
                      "SELECT count(*) FROM province WHERE name LIKE 'import %s %%'" % RUN))
    check("import: the job ends stopped, read through api3 and api1",
          final.get("status") == "stopped" and later.get("imported") == final.get("imported")
          and stored == final.get("imported") and stored < IMPORT_ROWS,
          "status %s, imported %s, 2 s later %s, rows in the database %d of %d" % (
              final.get("status"), final.get("imported"), later.get("imported"), stored, IMPORT_ROWS))


def mixed_operation(client):
    return create_province(client) if time.time_ns() % 2 else read_province(client)


def rolling_restart(parts, nginx, token):
    figures = []
    with Load(lambda: Client(nginx, token), mixed_operation, 8) as load:
        time.sleep(2)
        for n in (1, 2, 3):
            began = time.time()
            pid = pid_of(os.path.join(CLUSTER_DIR, "api%d" % n, "api.pid"))
            os.kill(pid, signal.SIGTERM)
            exited = wait_gone(pid, 60)
            ended = time.time()
            start_cluster()
            figures.append("api%d exited after %.1f s%s, back after %.1f s" % (
                n, ended - began, "" if exited else " (did not)", time.time() - began))
        time.sleep(2)
    results = load.results
    failed = [r for r in results if not r[1]]
    check("rolling restart under load through nginx", not failed,
          "%d requests, %d failed (%s); %s" % (len(results), len(failed), failure_summary(results), "; ".join(figures)))


def fault_under_load(what, nginx, token, kill, recovered_when):
    """Kills a part under a write load (and a login load) through nginx, and
    waits until writes and logins succeed again and recovered_when() holds,
    then for 5 s more."""
    with Load(lambda: Client(nginx, token), create_province, 6) as writes, \
            Load(lambda: Client(nginx), login_once, 1) as logins:
        time.sleep(3)
        fault = time.time()
        kill()
        deadline = fault + RECOVERY_LIMIT
        while time.time() < deadline:
            recent = [r for r in writes.since(time.time() - 2) + logins.since(time.time() - 2)]
            if time.time() > fault + 5 and recovered_when() and recent and all(r[1] for r in recent):
                break
            time.sleep(0.5)
        time.sleep(5)
    figures = []
    passed = True
    for name, load in (("writes", writes), ("logins", logins)):
        after = load.since(fault)
        took, gap = recovery(load.results, fault)
        bad = collections.Counter(r[2] for r in after if not r[1])
        passed = passed and took <= 30 and set(bad) <= {"503+Retry-After"}
        figures.append("%s: %d after the kill, %d failed (%s), recovered after %s, longest time without a "
                       "success %.1f s" % (name, len(after), sum(bad.values()), failure_summary(after),
                                           "%.1f s" % took if took != float("inf") else "never", gap))
    check(what, passed, "; ".join(figures))
    return writes.results


def redis_master_kill(parts, nginx, token):
    master = members(parts, "redis", "master")[0]
    old = parts[master][1]

    def kill():
        os.kill(pid_of(os.path.join(CLUSTER_DIR, master, "redis.pid")), signal.SIGKILL)

    def moved():
        return any(name != master for name in members(status(), "redis", "master"))

    fault_under_load("Redis master %s (%s) killed under writes and logins through nginx" % (master, old),
                     nginx, token, kill, moved)
    start_cluster()


def postgres_primary_kill(parts, nginx, token):
    primary = members(parts, "pg", "primary")[0]
    node = os.path.join(CLUSTER_DIR, primary)

    def kill():
        os.kill(pid_of(os.path.join(node, "patroni.pid")), signal.SIGKILL)
        os.kill(pid_of(os.path.join(node, "data", "postmaster.pid")), signal.SIGKILL)

    def moved():
        return any(name != primary for name in members(status(), "pg", "primary"))

    results = fault_under_load("PostgreSQL primary node %s killed (Patroni and PostgreSQL) under writes through nginx"
                               % primary, nginx, token, kill, moved)
    acknowledged = [r[3] for r in results if r[1] and r[3]]
    now = status()
    new_primary = members(now, "pg", "primary")
    if not new_primary:
        check("PostgreSQL primary node kill: acknowledged writes kept", False, "no primary to count them on")
        return
    ids = ",".join("'%s'" % i for i in acknowledged) or "NULL"
    stored = int(psql(port_of(now[new_primary[0]][1]), "SELECT count(*) FROM province WHERE id IN (%s)" % ids))
    check("PostgreSQL primary node kill: every write answered 2xx is in the database",
          stored == len(acknowledged), "%d acknowledged, %d found on the new primary %s" % (
              len(acknowledged), stored, new_primary[0]))
    start_cluster()


def main():
    began = time.time()
    parts = status()
    nginx = parts["nginx"][1]
    say("cluster under %s: %s" % (CLUSTER_DIR, ", ".join(
        "%s %s" % (n, r) for n, (r, _, _) in sorted(parts.items()) if r != "-")))
    token = login(nginx, ADMIN)
    for name, run in (("read-your-writes", lambda: read_your_writes(status(), nginx)),
                      ("replicas-stopped", lambda: replicas_stopped(status())),
                      ("import", lambda: import_through_instances(status())),
                      ("rolling-restart", lambda: rolling_restart(status(), nginx, token)),
                      ("redis-master-kill", lambda: redis_master_kill(status(), nginx, token)),
                      ("postgres-primary-kill", lambda: postgres_primary_kill(status(), nginx, token))):
        if name in CHECKS:
            run()
    say("%d failed; checks took %.0f s" % (len(failures), time.time() - began))
    if failures:
        say("failed: " + "; ".join(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
