#!/usr/bin/env python3
"""The roll server's rows, measured from outside on loopback: verifications per
processor-second (the server's time and its replays' together), beside the same server
answering the same posts without a replay (a session listed already); and the median and 99th
percentile of a POST of a new win and of GET /api/roll, on SQLite and on PostgreSQL, beside a
static file served by the same server in the same run. Prints the rows as JSON lines
(bench/rows.py).

    bench/server/run.py BUILD_DIR [RUNS]

The sessions are real wins, recorded by the built program in the run. PostgreSQL is a
cluster of its own on a local socket (run by nobody when the bench runs as root); without
Debian's postgresql its rows say so.
"""

import glob
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from rows import Target, emit, fmt, median, missing, over_limit, percentile, row  # noqa: E402

CLOCK_MINUTES = range(60)
WINS = 240
CLIENTS = 8


def at_least(value, unit, why=""):
    text = f">= {fmt(value)} {unit}" + (f" ({why})" if why else "")
    return Target(text, lambda m, _: m >= value)


def play(binary, clock, script, cwd, record=None):
    args = [binary, "--headless", "--clock", clock] + (["--record", record] if record else [])
    return subprocess.run(args, input=script, cwd=cwd, capture_output=True, check=True).stdout


def won_game(binary, scratch):
    """The clock of the first game won with Enter launching every ball, and its turns."""
    for minute in CLOCK_MINUTES:
        clock = f"2026-12-22 15:{minute:02d}:00.00"
        lines = play(binary, clock, b"F\n" + b"\n" * 400, scratch).splitlines()
        turns = 0
        for line in lines:
            if line.endswith(b" section play_turn"):
                turns += 1
            if line.endswith(b'"Game over!"'):
                break
            if line.endswith(b'"     WINNER !"'):
                return clock, turns
    raise ValueError("no game of sixty was won")


def record_wins(binary, count, scratch):
    clock, turns = won_game(binary, scratch)
    sessions = []
    for n in range(count):
        folder = os.path.join(scratch, f"win{n}")
        os.mkdir(folder)
        script = b"F\n" + b"\n" * turns + f"BENCH {n:04d}\nn".encode()
        play(binary, clock, script, folder, "won.session")
        with open(os.path.join(folder, "won.session"), "rb") as f:
            sessions.append(f.read())
    return sessions


class Server:
    """The built server on a free port of loopback, with a static file beside its API."""

    def __init__(self, roll, db, web):
        self.process = subprocess.Popen(
            [roll, "serve", "--db", db, "--listen", "127.0.0.1:0", "--rate", "0", "--workers",
             str(CLIENTS), "--web", web], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True)
        line = self.process.stdout.readline()
        if "127.0.0.1:" not in line:
            raise ValueError("the server did not start: " + self.process.stderr.read().strip())
        self.port = int(line.split("127.0.0.1:")[1].split("/")[0])

    def cpu_seconds(self):
        """Processor time of the server and of its replays that have ended."""
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return sum(int(v) for v in fields[11:15]) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)


def request(connection, method, path, body=None):
    headers = {"Content-Type": "text/plain"} if body is not None else {}
    start = time.perf_counter()
    connection.request(method, path, body=body, headers=headers)
    response = connection.getresponse()
    response.read()
    return response.status, time.perf_counter() - start


def post_all(port, sessions, expected):
    """Posts the sessions from CLIENTS connections at once; the seconds it took."""
    failures = []
    share = [sessions[i::CLIENTS] for i in range(CLIENTS)]

    def client(mine):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        for body in mine:
            status, _ = request(connection, "POST", "/api/wins", body)
            if status != expected:
                failures.append(status)

    threads = [threading.Thread(target=client, args=(mine,)) for mine in share]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise ValueError(f"{len(failures)} posts answered {failures[0]}, not {expected}")
    return time.perf_counter() - start


def latencies(port, method, path, bodies, expected):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    times = []
    for body in bodies:
        status, seconds = request(connection, method, path, body)
        if status != expected:
            raise ValueError(f"{method} {path} answered {status}")
        times.append(seconds * 1000)
    return percentile(times, 0.5), percentile(times, 0.99)


def postgres_cluster(scratch):
    """A libpq URL of a fresh cluster's database and the command that stops it; None without
    PostgreSQL."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    if not found:
        return None
    bin_dir = os.path.dirname(found[-1])
    folder = os.path.join(scratch, "pg")
    os.mkdir(folder)
    prefix = []
    if os.geteuid() == 0:
        shutil.chown(folder, "nobody")
        prefix = ["runuser", "-u", "nobody", "--"]
    data = os.path.join(folder, "data")
    port = 20000 + os.getpid() % 20000
    subprocess.run(prefix + [f"{bin_dir}/initdb", "-D", data, "-U", "roll", "--auth=trust",
                             "-E", "UTF8"], check=True, capture_output=True)
    subprocess.run(prefix + [f"{bin_dir}/pg_ctl", "-D", data, "-l", f"{folder}/log", "-w", "-o",
                             f"-k {folder} -c listen_addresses= -p {port}", "start"],
                   check=True, capture_output=True)
    stop = prefix + [f"{bin_dir}/pg_ctl", "-D", data, "-m", "fast", "-w", "stop"]
    return f"postgresql://roll@/postgres?host={folder}&port={port}", stop


def measure(roll, db, web, sessions, label, runs):
    rows = []
    server = Server(roll, db, web)
    try:
        static = latencies(server.port, "GET", "/static.txt", [None] * 300 * runs, 200)
        posts = latencies(server.port, "POST", "/api/wins", sessions[:20 * runs], 201)
        gets = latencies(server.port, "GET", "/api/roll", [None] * 300 * runs, 200)
        rest = sessions[20 * runs:]
        before = server.cpu_seconds()
        post_all(server.port, rest, 201)
        verify_cpu = server.cpu_seconds() - before
        before = server.cpu_seconds()
        post_all(server.port, rest, 409)
        bare_cpu = server.cpu_seconds() - before
    finally:
        server.stop()
    if label == "SQLite":
        rows.append(row("roll server: verifications per processor-second", len(rest) / verify_cpu,
                        "/s", at_least(200, "/s", "a won game, per core"),
                        len(rest) / max(bare_cpu, 1e-3)))
    for name, (p50, p99), limit, slack in (
            ("POST /api/wins of a new win", posts, static, 100),
            ("GET /api/roll", gets, static, 5)):
        rows.append(row(f"roll server on {label}: {name}, p50", p50, "ms",
                        over_limit(slack / 5, "ms"), limit[0]))
        rows.append(row(f"roll server on {label}: {name}, p99", p99, "ms",
                        over_limit(slack, "ms"), limit[1]))
    return rows


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    binary = os.path.join(build, "src", "nailfall")
    roll = os.path.join(build, "src", "nailfall-roll")
    for program in (binary, roll):
        if not os.path.exists(program):
            emit([missing("roll server", f"{program} is not built")])
            return 1
    scratch = tempfile.mkdtemp(prefix="nailfall-roll-bench-")
    os.chmod(scratch, 0o755)
    stop_postgres = None
    try:
        web = os.path.join(scratch, "web")
        os.mkdir(web)
        with open(os.path.join(web, "static.txt"), "w") as f:
            f.write("x" * 1024)
        sessions = record_wins(binary, WINS, scratch)
        rows = measure(roll, os.path.join(scratch, "roll.db"), web, sessions, "SQLite", runs)
        cluster = postgres_cluster(scratch)
        if cluster is None:
            rows.append(missing("roll server on PostgreSQL", "skipped: no PostgreSQL"))
        else:
            url, stop_postgres = cluster
            rows += measure(roll, url, web, sessions, "PostgreSQL", runs)
        emit(rows)
        return 0 if all(r["pass"] for r in rows) else 1
    finally:
        if stop_postgres:
            subprocess.run(stop_postgres, capture_output=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
