#!/usr/bin/python3
"""What a link's round trip costs an item, HELO mode against EHLO mode.

A server on loopback answers every command a set time after it arrived
(tests/e2e/harness.py DelayedPeer), as over a link with that round trip;
its EHLO reply offers PIPELINING. 200 one-recipient items go in each run.
Per item: the time from the first item's first command to QUIT divided by
the items, and the round trips: the times the program waited, counted as
the lines that arrived with no reply owed (every later line of the same
write arrives owing one).

Goal: at a 10 ms round trip, EHLO mode takes at most 0.45 times the
per-item time of HELO mode.

Run from the source tree after building:
    bench/latency.py [build/spoolsend] [--items N] [--rtt MS ...]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402

ITEM = ("me@example.org\r\nTo: ann@example.net\r\nSubject: item %d\r\n\r\n"
        "A line of text for the latency bench.\r\n")


def run(spoolsend, rtt_ms, items, ehlo):
    """(seconds per item, round trips per item) of one run."""
    path = tempfile.mkdtemp(prefix="spoolsend-latency-")
    try:
        os.makedirs(os.path.join(path, "spool"))
        for i in range(items):
            name = os.path.join(path, "spool", "M%04d.OUT" % i)
            with open(name, "w", newline="") as f:
                f.write(ITEM % i)
            harness.settle(name)
        with harness.DelayedPeer(delay=rtt_ms / 1000.0) as peer:
            lines = ["$link=tcp:127.0.0.1:%d" % peer.port, "HELO=bench.example",
                     "popuser=me@example.org", "$syslog=off"]
            if ehlo:
                lines.append("$ehlo=on")
            with open(os.path.join(path, "wattcp.cfg"), "w") as f:
                f.write("".join(line + "\r\n" for line in lines))
            proc = subprocess.run([spoolsend], cwd=path, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=items * rtt_ms * 0.02 + 120)
        if proc.returncode != 0 or len(peer.messages) != items:
            raise SystemExit("run ended with %d, %d of %d items delivered"
                             % (proc.returncode, len(peer.messages), items))
        verbs = [line[:4].upper() for line, _ in peer.owed]
        first = next(i for i, v in enumerate(verbs) if v in (b"RSET", b"MAIL"))
        last = verbs.index(b"QUIT")
        waits = sum(1 for _, owed in peer.owed[first:last] if owed == 0)
        seconds = peer.arrived_at[last] - peer.arrived_at[first]
        return seconds / items, waits / items
    finally:
        shutil.rmtree(path, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("spoolsend", nargs="?",
                        default=os.path.join(HERE, "..", "build", "spoolsend"))
    parser.add_argument("--items", type=int, default=200)
    parser.add_argument("--rtt", type=float, nargs="+", default=[10.0, 100.0])
    args = parser.parse_args()
    spoolsend = os.path.abspath(args.spoolsend)
    print("| round trip | mode | ms per item | round trips per item | EHLO / HELO |")
    print("|---|---|---|---|---|")
    failed = False
    for rtt in args.rtt:
        helo = run(spoolsend, rtt, args.items, False)
        ehlo = run(spoolsend, rtt, args.items, True)
        ratio = ehlo[0] / helo[0]
        print("| %g ms | HELO | %.1f | %.2f | |" % (rtt, helo[0] * 1000, helo[1]))
        print("| %g ms | EHLO, PIPELINING | %.1f | %.2f | %.2f |"
              % (rtt, ehlo[0] * 1000, ehlo[1], ratio))
        if rtt == 10.0 and ratio > 0.45:
            failed = True
    if failed:
        print("goal missed: EHLO mode above 0.45 times HELO mode at 10 ms")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
