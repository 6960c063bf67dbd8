#!/usr/bin/python3
"""What a wait on the link costs and how fast the program answers.

1. CPU time while the server stays silent for ten seconds (sockdelay=10,
   the run then ends with the data link error): user + system time of the
   process against its wall time, with standard input a pipe that stays
   open, a pipe with a key already waiting, and /dev/null (end of input).
   Goal: below 2 % of the wall time.
2. The delay between a reply's arrival and the next command: a peer stamps
   the moment it sends the greeting and the HELO reply and the moment the
   next command (HELO, QUIT) arrives. Goal: well under a millisecond of the
   program's own time on loopback.

Run from the source tree after building: bench/link_wait.py [build/spoolsend]
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402

SPOOLSEND = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "spoolsend"))
SILENT_SECONDS = 10
ROUNDS = 30


def tree(port, *lines):
    path = tempfile.mkdtemp(prefix="spoolsend-bench-")
    os.makedirs(os.path.join(path, "spool"))
    with open(os.path.join(path, "wattcp.cfg"), "w") as f:
        for line in ["$link=tcp:127.0.0.1:%d" % port, "domainslist=bench.example"] + list(lines):
            f.write(line + "\r\n")
    return path


def silent_wait(stdin_kind):
    """CPU and wall seconds of a run that waits SILENT_SECONDS for a greeting."""
    with harness.ScriptedPeer(greeting=None) as peer:
        cwd = tree(peer.port, "sockdelay=%d" % SILENT_SECONDS)
        stdin = subprocess.DEVNULL if stdin_kind == "/dev/null" else subprocess.PIPE
        started = time.monotonic()
        proc = subprocess.Popen([SPOOLSEND], cwd=cwd, stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if stdin_kind == "pipe with a key waiting":
            proc.stdin.write(b"x")
            proc.stdin.flush()
        # Ends the error screen's countdown once the time-out has come.
        killer = None
        if stdin_kind != "/dev/null":
            def end_countdown():
                time.sleep(SILENT_SECONDS + 1.5)
                try:
                    proc.stdin.write(b"y")
                    proc.stdin.close()
                except OSError:
                    pass
            killer = threading.Thread(target=end_countdown, daemon=True)
            killer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - started
        proc.returncode = os.waitstatus_to_exitcode(status)
        if killer:
            killer.join()
        shutil.rmtree(cwd, ignore_errors=True)
        return usage.ru_utime + usage.ru_stime, wall, proc.returncode


class StampingPeer:
    """Greets, answers HELO and QUIT, and stamps when each reply went out
    and when the next command came in."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.delays = {"greeting -> HELO": [], "HELO reply -> QUIT": []}

    def serve_one(self):
        conn, _ = self.sock.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.settimeout(10)
        sent = time.perf_counter()
        conn.sendall(b"220 bench ready\r\n")
        buffer = b""
        replies = {b"HELO": (b"250 hello\r\n", "greeting -> HELO"),
                   b"QUIT": (b"221 bye\r\n", "HELO reply -> QUIT")}
        while True:
            chunk = conn.recv(65536)
            arrived = time.perf_counter()
            if not chunk:
                break
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                verb = line[:4].upper()
                reply, label = replies.get(verb, (b"250 ok\r\n", None))
                if label:
                    self.delays[label].append((arrived - sent) * 1000)
                sent = time.perf_counter()
                conn.sendall(reply)
                if verb == b"QUIT":
                    conn.close()
                    return


def reply_delays():
    peer = StampingPeer()
    for _ in range(ROUNDS):
        cwd = tree(peer.port, "sockdelay=10")
        proc = subprocess.Popen([SPOOLSEND], cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        peer.serve_one()
        proc.wait(timeout=30)
        shutil.rmtree(cwd, ignore_errors=True)
    peer.sock.close()
    return peer.delays


def main():
    print("CPU while the server is silent for %d s (goal < 2 %% of wall time):" % SILENT_SECONDS)
    for kind in ("open pipe", "pipe with a key waiting", "/dev/null"):
        cpu, wall, status = silent_wait(kind)
        print("  stdin %-24s cpu %.3f s  wall %.1f s  %.3f %%  exit %d"
              % (kind, cpu, wall, 100 * cpu / wall, status))
    print("Delay from a reply's arrival to the next command, %d runs (ms):" % ROUNDS)
    for label, values in reply_delays().items():
        print("  %-20s median %.3f  max %.3f" % (label, statistics.median(values), max(values)))


if __name__ == "__main__":
    main()
