"""The news gateway's time per article: ARTICLES new articles of one local
group queued into an empty KA9Q queue, and into a queue that already holds
QUEUED jobs. The link is a loopback port on which nothing listens, so each
run ends with the data link error right after the gateway; the figure is
the whole run. A figure is printed only when the run made every job.

    /usr/bin/python3 bench/news_gateway.py [--spoolsend build/spoolsend]
        [--articles 2000] [--queued 2000] [--runs 3] [--dir /dev/shm]

--dir puts the trees on another file system (tmpfs leaves out the disk's
fsync time and shows the program's own share)."""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

MAILTO = "To: list@example.org From: news@example.org Reply-To:\r\nann@example.net\r\n"
ARTICLE = ("Path: pc!jo\r\nFrom: jo@example.org\r\nNewsgroups: local.test\r\n"
           "Subject: article %d\r\nLines: 1\r\n\r\n" + "x" * 70 + "\r\n")
DATA_LINK_ERROR = 75


def refused_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def make_tree(parent, articles, queued, port):
    tree = tempfile.mkdtemp(prefix="news-bench-", dir=parent)
    root = os.path.join(tree, "nos")
    group = os.path.join(root, "test")
    for directory in ("mqueue", "news", "test"):
        os.makedirs(os.path.join(root, directory))
    write(os.path.join(root, "news", "pointer"), "local.test %s\r\n" % group)
    write(os.path.join(group, "pointer"), "0\r\n")
    write(os.path.join(group, "mailto"), MAILTO)
    for number in range(1, articles + 1):
        write(os.path.join(group, str(number)), ARTICLE % number)
    for job in range(1, queued + 1):
        write(os.path.join(root, "mqueue", "%d.wrk" % (2 * job)),
              "pc\r\njo@example.org\r\nann@example.net\r\n")
        write(os.path.join(root, "mqueue", "%d.txt" % (2 * job)), "Subject: queued\r\n\r\nx\r\n")
    write(os.path.join(tree, "wattcp.cfg"),
          "$link=tcp:127.0.0.1:%d\r\nka9q=%s\r\npopuser=jo@example.org\r\n" % (port, root))
    return tree


def one_run(spoolsend, parent, articles, queued, port):
    tree = make_tree(parent, articles, queued, port)
    try:
        os.sync()
        started = time.monotonic()
        result = subprocess.run([spoolsend], cwd=tree, input=b"x", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=600)
        elapsed = time.monotonic() - started
        queue = os.path.join(tree, "nos", "mqueue")
        made = sum(1 for n in os.listdir(queue) if n.endswith(".txt")) - queued
        if result.returncode != DATA_LINK_ERROR or made != articles:
            raise SystemExit("run failed: status %d, %d of %d jobs made"
                             % (result.returncode, made, articles))
        return elapsed
    finally:
        shutil.rmtree(tree, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--spoolsend", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "spoolsend"))
    parser.add_argument("--articles", type=int, default=2000)
    parser.add_argument("--queued", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    spoolsend = os.path.abspath(args.spoolsend)
    port = refused_port()
    per_article = {}
    for queued in (0, args.queued):
        times = [one_run(spoolsend, args.dir, args.articles, queued, port)
                 for _ in range(args.runs)]
        per_article[queued] = statistics.median(times) / args.articles
        print("%5d articles into a queue of %5d jobs: median %.2f s (%s), %.2f ms per article"
              % (args.articles, queued, statistics.median(times),
                 ", ".join("%.2f" % t for t in times), 1000 * per_article[queued]))
    print("ratio (queue of %d / empty queue): %.2fx"
          % (args.queued, per_article[args.queued] / per_article[0]))


if __name__ == "__main__":
    main()
