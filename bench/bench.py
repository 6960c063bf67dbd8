#!/usr/bin/python3
"""Benchmark of build/spoolsend against other lockstep SMTP clients.

Started by bench/run.sh, which installs the peers and builds the program.
Every case runs against one Postfix smtp-sink on a loopback port (or, where
a case needs a server that behaves otherwise, a small peer of its own), and
every run is checked before its figure counts: the exit status, the number
of messages the server received, the spool emptied. A case with a run that
failed shows FAILED and no figure.

Contenders of one case take turns run by run, so a noisy machine slows them
alike; the figure is the median of the runs.

The TLS case sends the 1000 items through a STARTTLS front of the
bench's own (starttls_front.cpp, GnuTLS on the server's side) to the same
sink, once in the clear and once over TLS with one handshake, and compares
the two runs.

With --baseline another build of the program (an earlier commit, say) runs
the 1000-item case and the gateway case turn by turn with this one, and is
counted under callgrind and strace too, so that a change is judged against
the code before it on the same machine in the same minutes.
"""

import argparse
import datetime
import fcntl
import os
import pty
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time

SENDER = "sender@example.org"
RECIPIENT = "rcpt@example.org"
MARKER = b"X-Spool-Marker: bench"
LINE_TEXT = 72              # characters of a body line, CR LF not counted
DOT_EVERY = 37              # every 37th body line begins with "."
RUN_TIMEOUT = 300           # seconds for any one child process


class Failed(Exception):
    """A run that did not deliver what it should have."""


# ---------------------------------------------------------------- helpers

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Run:
    def __init__(self, rc, wall, cpu, maxrss_kb):
        self.rc = rc
        self.wall = wall
        self.cpu = cpu
        self.maxrss_kb = maxrss_kb


def timed(cmd, cwd=None, stdin=None, stdout=None, env=None, timeout=RUN_TIMEOUT, rss=False,
          preexec_fn=None):
    """Runs cmd to its end; wall time and CPU time of the child, and with
    `rss` its peak RSS as GNU time measures it. (The child's own ru_maxrss
    would carry this Python process's size over the exec; GNU time's small
    fork, about 1 MB, is the floor instead.)"""
    rss_file = None
    if rss:
        fd, rss_file = tempfile.mkstemp(prefix="rss-")
        os.close(fd)
        cmd = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + list(cmd)
    stdin_file = open(stdin, "rb") if isinstance(stdin, str) else stdin
    stdout_file = open(stdout, "wb") if isinstance(stdout, str) else stdout
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, cwd=cwd, stdin=stdin_file,
                                stdout=stdout_file or subprocess.DEVNULL,
                                stderr=subprocess.STDOUT if stdout_file else subprocess.DEVNULL,
                                env=env, preexec_fn=preexec_fn)
        timer = threading.Timer(timeout, proc.kill)
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if isinstance(stdin, str):
            stdin_file.close()
        if isinstance(stdout, str):
            stdout_file.close()
    maxrss_kb = None
    if rss_file:
        with open(rss_file) as f:
            words = f.read().split()
        os.unlink(rss_file)
        maxrss_kb = int(words[-1]) if words and words[-1].isdigit() else None
        if proc.returncode == 0 and maxrss_kb is None:
            raise Failed("no peak RSS from /usr/bin/time")
    if proc.returncode < 0:
        raise Failed(f"{os.path.basename(cmd[0])} killed by signal {-proc.returncode}")
    return Run(proc.returncode, wall, usage.ru_utime + usage.ru_stime, maxrss_kb)


def body_block(lines):
    """`lines` body lines of 72 characters with CR LF; every 37th begins with '.'."""
    out = bytearray()
    for i in range(lines):
        lead = b"." if i % DOT_EVERY == DOT_EVERY - 1 else b"L"
        text = lead + (b"%07d " % i) + b"abcdefghijklmnopqrstuvwxyz" * 3
        out += text[:LINE_TEXT] + b"\r\n"
    return bytes(out)


def header(subject, recipients=None):
    lines = [b"To: " + (recipients or [RECIPIENT])[0].encode()]
    for address in (recipients or [])[1:]:
        lines.append(b"Bcc: " + address.encode())
    lines += [b"From: " + SENDER.encode(), b"Subject: " + subject.encode(), b""]
    return b"\r\n".join(lines) + b"\r\n"


def message(size, subject="bench", recipients=None):
    """A message (header and body, CR LF lines) of at least `size` bytes."""
    head = header(subject, recipients)
    lines = max(1, -(-(size - len(head)) // (LINE_TEXT + 2)))
    return head + body_block(lines)


def spool_item(msg):
    """A plain spool item: the marker line, which is not sent, then the message."""
    return MARKER + b"\r\n" + msg


def lf_lines(msg):
    """The form smtp-source -F reads: LF line ends (it adds CR LF itself)."""
    return msg.replace(b"\r\n", b"\n")


def write_config(tree, port, extra=()):
    lines = [f"$link=tcp:127.0.0.1:{port}", "HELO=on", "domainslist=example.org",
             "sockdelay=60", *extra]
    with open(os.path.join(tree, "wattcp.cfg"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")


def fill_spool(tree, count, content=None, link_from=None):
    """spool/m0000.out ... with `content`, or hard links to `link_from`."""
    spool = os.path.join(tree, "spool")
    shutil.rmtree(spool, ignore_errors=True)
    os.makedirs(spool)
    for i in range(count):
        path = os.path.join(spool, "m%04d.out" % i)
        if link_from:
            os.link(link_from, path)
        else:
            with open(path, "wb") as f:
                f.write(content)
    return spool


def settle_spool(spool):
    """Dates the spool files an hour back: a run passes over a file changed
    less than two seconds ago as one a mail program is still writing."""
    if not os.path.isdir(spool):
        return
    stamp = time.time() - 3600
    for name in os.listdir(spool):
        os.utime(os.path.join(spool, name), (stamp, stamp))


def spool_left(spool):
    return len(os.listdir(spool))


# ----------------------------------------------------------------- servers

class Sink:
    """Postfix's smtp-sink with its running counters (-c) read from its output."""

    def __init__(self, workdir):
        self.port = free_port()
        cmd = ["smtp-sink", "-c"]
        if os.geteuid() == 0:
            cmd += ["-u", "nobody"]
        cmd += [f"127.0.0.1:{self.port}", "1000"]
        self.mesg = 0
        self.sess = 0
        self._lock = threading.Lock()
        self.proc = subprocess.Popen(cmd, cwd=workdir, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        deadline = time.monotonic() + 5
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise Failed("smtp-sink did not start")
                time.sleep(0.05)

    def _read(self):
        pending = b""
        pattern = re.compile(rb"sess=(\d+) quit=(\d+) mesg=(\d+)")
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk:
                return
            pending += chunk
            records = pending.split(b"\r")
            pending = records.pop()
            for record in reversed(records):
                found = pattern.search(record)
                if found:
                    with self._lock:
                        self.sess = int(found.group(1))
                        self.mesg = int(found.group(3))
                    break

    def messages(self):
        with self._lock:
            return self.mesg

    def expect(self, before, count):
        """Waits briefly for the counter to reach before + count; checks it is exact."""
        deadline = time.monotonic() + 5
        while self.messages() < before + count and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.02)
        got = self.messages() - before
        if got != count:
            raise Failed(f"sink received {got} messages, expected {count}")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class SlowPeer:
    """An SMTP peer that waits `delay` seconds before its greeting, then
    answers like a willing server and counts the messages it received."""

    def __init__(self, delay):
        self.delay = delay
        self.messages = 0
        self.quit_seen = False
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(1)
        self._sock.settimeout(RUN_TIMEOUT)
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        try:
            conn, _ = self._sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(RUN_TIMEOUT)
            time.sleep(self.delay)
            conn.sendall(b"220 slow peer\r\n")
            lines = conn.makefile("rb")
            in_data = False
            for line in lines:
                if in_data:
                    if line in (b".\r\n", b".\n"):
                        in_data = False
                        self.messages += 1
                        conn.sendall(b"250 queued\r\n")
                    continue
                verb = line[:4].upper()
                if verb == b"DATA":
                    in_data = True
                    conn.sendall(b"354 go ahead\r\n")
                elif verb == b"QUIT":
                    self.quit_seen = True
                    conn.sendall(b"221 bye\r\n")
                    return
                else:
                    conn.sendall(b"250 ok\r\n")

    def join(self):
        self._thread.join(timeout=30)
        self._sock.close()


# ------------------------------------------------------------------ results

class Figure:
    def __init__(self, label, values=None, error=None, runs=0, unit="s", note=""):
        self.label = label
        self.values = values or []
        self.error = error
        self.runs = runs
        self.unit = unit
        self.note = note

    @property
    def ok(self):
        return self.error is None and bool(self.values)

    @property
    def median(self):
        return statistics.median(self.values) if self.ok else None


def fmt_time(seconds):
    if seconds >= 1:
        return f"{seconds:.3f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds * 1e6:.1f} us"


def fmt(value, unit):
    if value is None:
        return "FAILED"
    if unit == "s":
        return fmt_time(value)
    if unit == "MB/s":
        return f"{value:.1f} MB/s"
    if unit == "KB":
        return f"{value / 1024:.1f} MB"
    if unit == "%":
        return f"{value:.3f} %"
    if unit == "Ir":
        return f"{value:,.0f} Ir"
    return f"{value:g} {unit}"


class Table:
    def __init__(self):
        self.sections = []     # (title, [rows]); row = (label, figure text, runs, note)
        self.goals = []        # (goal text, measured text, status)

    def section(self, title):
        self.sections.append((title, []))
        print(title, flush=True)

    def row(self, label, text, runs="", note=""):
        self.sections[-1][1].append((label, text, str(runs), note))
        print(f"  {label:<34} {text:>16}  {runs!s:>4}  {note}", flush=True)

    def figure(self, fig, scale=1.0, unit=None, note=None):
        value = fig.median * scale if fig.ok else None
        text = fmt(value, unit or fig.unit)
        if not fig.ok:
            text = "FAILED"
            note = f"({fig.error})" if fig.error else "(no run)"
        self.row(fig.label, text, fig.runs, note if note is not None else fig.note)

    def ratio(self, label, value, fmt_spec="{:.2f}x", note=""):
        self.row(label, "FAILED" if value is None else fmt_spec.format(value), "", note)

    def goal(self, text, measured, met):
        status = "n/a (a figure failed)" if met is None else ("met" if met else "MISSED")
        self.goals.append((text, measured, status))

    def render(self, header_lines):
        out = list(header_lines) + [""]
        for title, rows in self.sections:
            out.append(title)
            out.append("")
            out.append("| run | figure | runs | notes |")
            out.append("|---|---:|---:|---|")
            for label, text, runs, note in rows:
                out.append(f"| {label} | {text} | {runs} | {note} |")
            out.append("")
        out.append("Goals")
        out.append("")
        out.append("| goal | measured | status |")
        out.append("|---|---|---|")
        for text, measured, status in self.goals:
            out.append(f"| {text} | {measured} | {status} |")
        return "\n".join(out) + "\n"


def ratio_of(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


# -------------------------------------------------------------------- bench

class Bench:
    def __init__(self, args):
        self.args = args
        self.spoolsend = os.path.abspath(args.spoolsend)
        self.baseline = os.path.abspath(args.baseline) if args.baseline else None
        self.work = tempfile.mkdtemp(prefix="spoolsend-benchmark-", dir=args.tmp)
        os.chmod(self.work, 0o755)
        self.sink = Sink(self.work)
        self.table = Table()
        self.smtp_source = shutil.which("smtp-source") or "/usr/sbin/smtp-source"
        self.msmtp = shutil.which("msmtp") or "/usr/bin/msmtp"

    def close(self):
        self.sink.stop()
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    # One round runs each contender once; `rounds` rounds in all.
    def rounds(self, contenders, rounds):
        figures = {name: Figure(name, runs=0) for name, _ in contenders}
        for _ in range(rounds):
            for name, fn in contenders:
                fig = figures[name]
                if fig.error:
                    continue
                try:
                    fig.values.append(fn())
                    fig.runs += 1
                except Failed as e:
                    fig.error = str(e)
                    fig.values = []
                    print(f"  ! {name}: {e}", flush=True)
        return figures

    # -- spoolsend runs

    def run_spoolsend(self, tree, expected, log_name="out.txt", stdin="/dev/null",
                      expect_rc=0, check_sink=True, rss=False, terminal=False, program=None):
        program = program or self.spoolsend
        settle_spool(os.path.join(tree, "spool"))
        before = self.sink.messages()
        log = os.path.join(tree, log_name)
        if terminal:
            # Standard input a terminal, as when a person starts the run: a
            # pseudo-terminal that becomes the run's controlling terminal,
            # with the run in its foreground.
            master, slave = pty.openpty()

            def take_terminal():
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

            try:
                with os.fdopen(os.dup(slave), "rb", buffering=0) as tty_in:
                    run = timed([program], cwd=tree, stdin=tty_in, stdout=log,
                                preexec_fn=take_terminal)
            finally:
                os.close(slave)
                os.close(master)
        else:
            run = timed([program], cwd=tree, stdin=stdin, stdout=log, rss=rss)
        if run.rc != expect_rc:
            with open(log, "rb") as f:
                tail = f.read().replace(b"\r", b"\n").strip().splitlines()
            errors = [x for x in tail if b"Error" in x or b"NOT SENT" in x or b"!" in x]
            last = (errors or tail or [b""])[-1].decode("latin-1")
            raise Failed(f"spoolsend exit {run.rc}, expected {expect_rc}; last line: {last[:80]!r}")
        if check_sink:
            self.sink.expect(before, expected)
            left = spool_left(os.path.join(tree, "spool"))
            if left:
                raise Failed(f"{left} items left in the spool")
        return run

    def run_smtp_source(self, count, msg_file=None, length=None, recipients=1, rss=False):
        before = self.sink.messages()
        cmd = [self.smtp_source, "-d", "-s", "1", "-m", str(count), "-M", "example.org",
               "-f", SENDER, "-t", RECIPIENT]
        if recipients > 1:
            cmd += ["-r", str(recipients)]
        if msg_file:
            cmd += ["-F", msg_file]
        if length:
            cmd += ["-l", str(length)]
        cmd.append(f"127.0.0.1:{self.sink.port}")
        run = timed(cmd, rss=rss)
        if run.rc != 0:
            raise Failed(f"smtp-source exit {run.rc}")
        self.sink.expect(before, count)
        return run

    # -- cases

    def case_1000(self):
        n = self.args.items
        t = self.table
        t.section(f"{n} plain spool items of 10 KB, one recipient each")
        msg = message(10 * 1024)
        tree = self.path("t1000")
        os.makedirs(tree)
        write_config(tree, self.sink.port)
        lf = self.path("msg10k.lf")
        with open(lf, "wb") as f:
            f.write(lf_lines(msg))
        items = self.path("items10k")
        os.makedirs(items)
        for i in range(n):
            with open(os.path.join(items, "m%04d.out" % i), "wb") as f:
                f.write(spool_item(msg))

        def spoolsend(program=None):
            fill_spool(tree, 0)
            for i in range(n):
                os.link(os.path.join(items, "m%04d.out" % i),
                        os.path.join(tree, "spool", "m%04d.out" % i))
            return self.run_spoolsend(tree, n, program=program).wall

        def baseline():
            return spoolsend(self.baseline)

        def spoolsend_terminal():
            fill_spool(tree, 0)
            for i in range(n):
                os.link(os.path.join(items, "m%04d.out" % i),
                        os.path.join(tree, "spool", "m%04d.out" % i))
            return self.run_spoolsend(tree, n, terminal=True).wall

        def source():
            return self.run_smtp_source(n, msg_file=lf).wall

        msmtp_count = min(n, self.args.msmtp_items)
        msmtp_msg = self.path("msg10k.crlf")
        with open(msmtp_msg, "wb") as f:
            f.write(msg)

        def msmtp():
            before = self.sink.messages()
            start = time.perf_counter()
            for _ in range(msmtp_count):
                run = timed([self.msmtp, "-C", "/dev/null", "--host=127.0.0.1",
                             f"--port={self.sink.port}", "--domain=example.org",
                             "--auth=off", "--tls=off", "-f", SENDER, RECIPIENT],
                            stdin=msmtp_msg)
                if run.rc != 0:
                    raise Failed(f"msmtp exit {run.rc}")
            wall = time.perf_counter() - start
            self.sink.expect(before, msmtp_count)
            return wall / msmtp_count

        pytree = self.path("tpy")
        os.makedirs(pytree)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "smtplib_loop.py")

        def smtplib_loop():
            spool = fill_spool(pytree, 0)
            for i in range(n):
                os.link(os.path.join(items, "m%04d.out" % i),
                        os.path.join(spool, "m%04d.out" % i))
            before = self.sink.messages()
            run = timed([sys.executable, script, str(self.sink.port), spool, SENDER, RECIPIENT])
            if run.rc != 0:
                raise Failed(f"smtplib loop exit {run.rc}")
            self.sink.expect(before, n)
            if spool_left(spool):
                raise Failed("items left in the spool")
            return run.wall

        runs = self.args.runs
        contenders = [("spoolsend", spoolsend), ("smtp-source -d", source),
                      ("python smtplib, RSET per message", smtplib_loop),
                      ("spoolsend, standard input a terminal", spoolsend_terminal)]
        if self.baseline:
            contenders.insert(1, ("baseline spoolsend", baseline))
        figs = self.rounds(contenders, runs)
        mfig = self.rounds([("msmtp once per message", msmtp)], self.args.msmtp_runs)
        figs.update(mfig)
        s, src, py, ms = (figs["spoolsend"], figs["smtp-source -d"],
                          figs["python smtplib, RSET per message"], figs["msmtp once per message"])
        t.figure(s, note=f"{fmt_time(s.median / n)} per item" if s.ok else None)
        t.figure(src, note=f"{fmt_time(src.median / n)} per item" if src.ok else None)
        t.figure(py, note=f"{fmt_time(py.median / n)} per item" if py.ok else None)
        t.figure(ms, unit="s", note=f"per message, {msmtp_count} messages a run"
                 " (one msmtp process each)")
        term = figs["spoolsend, standard input a terminal"]
        t.figure(term, note=f"{fmt_time(term.median / n)} per item; the other runs have"
                 " /dev/null" if term.ok else None)
        per_item = s.median / n if s.ok else None
        r_src = ratio_of(s.median, src.median)
        r_ms = ratio_of(ms.median, per_item)
        r_py = ratio_of(py.median, s.median)
        t.ratio("spoolsend / smtp-source -d", r_src, note="wall time, goal <= 1.30")
        t.ratio("msmtp / spoolsend, per message", r_ms, "{:.0f}x", note="goal >= 50x")
        t.ratio("smtplib / spoolsend", r_py)
        t.ratio("spoolsend: terminal / /dev/null on standard input", ratio_of(term.median, s.median))
        t.goal(f"{n} x 10 KB: wall <= 1.3 x smtp-source -d",
               "FAILED" if r_src is None else f"{r_src:.2f}x ({fmt(s.median, 's')} vs {fmt(src.median, 's')})",
               None if r_src is None else r_src <= 1.3)
        t.goal(f"{n} x 10 KB: >= 50 x faster than msmtp per message",
               "FAILED" if r_ms is None else f"{r_ms:.0f}x ({fmt_time(per_item)} vs {fmt_time(ms.median)})",
               None if r_ms is None else r_ms >= 50)
        self.per_item_1000 = per_item
        if self.baseline:
            base = figs["baseline spoolsend"]
            t.figure(base, note=f"{fmt_time(base.median / n)} per item; {os.path.relpath(self.baseline)}"
                     if base.ok else None)
            r_base = ratio_of(s.median, base.median)
            t.ratio("spoolsend / baseline, per item", r_base, note="wall time, goal <= 1.05")
            t.goal(f"{n} x 10 KB: time per item <= 1.05 x baseline",
                   "FAILED" if r_base is None
                   else f"{r_base:.3f}x ({fmt_time(s.median / n)} vs {fmt_time(base.median / n)})",
                   None if r_base is None else r_base <= 1.05)

    def case_tls(self):
        """The 1000 items through a STARTTLS front to the sink, against the
        same front in the clear: what TLS costs a run (one handshake, every
        byte encrypted)."""
        import starttls_front

        n = self.args.items
        t = self.table
        t.section(f"{n} plain spool items of 10 KB over STARTTLS, against the same run in the clear")
        msg = message(10 * 1024)
        items = self.path("itemstls")
        os.makedirs(items)
        for i in range(n):
            with open(os.path.join(items, "m%04d.out" % i), "wb") as f:
                f.write(spool_item(msg))
        cert, key, pin = starttls_front.make_certificate(self.work)
        if not os.access(self.args.tls_front, os.X_OK):
            t.goal(f"{n} x 10 KB over STARTTLS: wall <= 1.25 x the same run in the clear",
                   f"FAILED: no front at {self.args.tls_front} (cmake --build build"
                   " --target starttls_front)", None)
            return
        fronts = {}
        try:
            for tls in (False, True):
                fronts[tls] = starttls_front.StartTlsFront(self.args.tls_front, self.sink.port,
                                                           cert, key, tls, self.work)
        except RuntimeError:
            for front in fronts.values():
                front.stop()
            raise
        trees = {}
        for tls, front in fronts.items():
            tree = self.path("ttls" if tls else "tclear")
            os.makedirs(tree)
            # EHLO in both runs, so that they differ by TLS alone (EHLO
            # mode pipelines the envelope where the server offers it).
            write_config(tree, front.port,
                         ["$ehlo=on"] + (["$tls=starttls", "$tls_pin=" + pin] if tls else []))
            trees[tls] = tree

        def run(tls):
            tree = trees[tls]
            fill_spool(tree, 0)
            for i in range(n):
                os.link(os.path.join(items, "m%04d.out" % i),
                        os.path.join(tree, "spool", "m%04d.out" % i))
            before = fronts[tls].handshakes
            result = self.run_spoolsend(tree, n)
            if fronts[tls].handshakes - before != (1 if tls else 0):
                raise Failed("expected one handshake a run over TLS, none in the clear")
            cpu[tls].append(result.cpu)
            return result.wall

        cpu = {False: [], True: []}

        try:
            figs = self.rounds([("spoolsend in the clear, through the front", lambda: run(False)),
                                ("spoolsend over STARTTLS, through the front", lambda: run(True))],
                               self.args.runs)
        finally:
            for front in fronts.values():
                front.stop()
        clear = figs["spoolsend in the clear, through the front"]
        tls = figs["spoolsend over STARTTLS, through the front"]
        t.figure(clear, note=f"{fmt_time(clear.median / n)} per item" if clear.ok else None)
        t.figure(tls, note=f"{fmt_time(tls.median / n)} per item; TLS 1.3, one handshake"
                 if tls.ok else None)
        # The program's own CPU time: the wall time also holds the front's
        # side of TLS (GnuTLS in the front's process).
        cpu_figs = [Figure("spoolsend CPU time, " + label, values=cpu[mode], runs=len(cpu[mode]))
                    for mode, label in ((False, "in the clear"), (True, "over STARTTLS"))]
        for fig in cpu_figs:
            t.figure(fig)
        r_tls = ratio_of(tls.median, clear.median)
        t.ratio("STARTTLS / clear", r_tls, note="wall time, goal <= 1.25")
        t.ratio("STARTTLS / clear, spoolsend CPU time",
                ratio_of(cpu_figs[1].median, cpu_figs[0].median))
        t.goal(f"{n} x 10 KB over STARTTLS: wall <= 1.25 x the same run in the clear",
               "FAILED" if r_tls is None
               else f"{r_tls:.2f}x ({fmt(tls.median, 's')} vs {fmt(clear.median, 's')})",
               None if r_tls is None else r_tls <= 1.25)

    def case_large(self):
        t = self.table
        size = self.args.large_mb * 1024 * 1024
        t.section(f"One {self.args.large_mb} MB item")
        tree = self.path("tlarge")
        os.makedirs(tree)
        write_config(tree, self.sink.port)
        head = header("large")
        block = body_block(DOT_EVERY * 100)
        body_len = size
        crlf_item = self.path("large.item")
        lf_file = self.path("large.lf")
        with open(crlf_item, "wb") as f, open(lf_file, "wb") as g:
            f.write(MARKER + b"\r\n" + head)
            g.write(lf_lines(head))
            written = 0
            while written < body_len:
                piece = block[: body_len - written]
                piece = piece[: len(piece) - len(piece) % (LINE_TEXT + 2)] or block[: LINE_TEXT + 2]
                f.write(piece)
                g.write(lf_lines(piece))
                written += len(piece)
        small_item = self.path("small.item")
        with open(small_item, "wb") as f:
            f.write(spool_item(message(1024 * 1024, "one MB")))
        mb = written / 1e6

        def spoolsend():
            fill_spool(tree, 1, link_from=crlf_item)
            return self.run_spoolsend(tree, 1, rss=True)

        def source():
            return self.run_smtp_source(1, msg_file=lf_file, rss=True)

        def source_own():
            return self.run_smtp_source(1, length=written, rss=True)

        def spoolsend_small():
            fill_spool(tree, 1, link_from=small_item)
            return self.run_spoolsend(tree, 1, rss=True)

        runs = self.args.large_runs
        contenders = [("spoolsend", spoolsend), ("smtp-source -d -F", source),
                      ("smtp-source -d -l", source_own), ("spoolsend, 1 MB item", spoolsend_small)]
        results = {name: [] for name, _ in contenders}

        def keep(name, fn):
            def run():
                results[name].append(fn())
                return results[name][-1].wall
            return run

        figs = self.rounds([(name, keep(name, fn)) for name, fn in contenders], runs)
        rates, rss = {}, {}
        notes = {"spoolsend": f"{mb:.1f} MB body",
                 "smtp-source -d -F": "the same message, read from a file",
                 "smtp-source -d -l": "a message of its own of the same size"}
        for name in ("spoolsend", "smtp-source -d -F", "smtp-source -d -l"):
            fig = figs[name]
            rate = Figure(f"{name}: rate", [mb / v for v in fig.values], fig.error, fig.runs, "MB/s")
            mem = Figure(f"{name}: peak RSS", [r.maxrss_kb for r in results[name]] if fig.ok else [],
                         fig.error, fig.runs, "KB")
            t.figure(fig, note=notes[name])
            t.figure(rate)
            t.figure(mem)
            rates[name] = rate.median
            rss[name] = mem.median
        small = figs["spoolsend, 1 MB item"]
        small_rss = Figure("spoolsend, 1 MB item: peak RSS",
                           [r.maxrss_kb for r in results["spoolsend, 1 MB item"]] if small.ok else [],
                           small.error, small.runs, "KB")
        t.figure(small_rss)
        r_file = ratio_of(rates["spoolsend"], rates["smtp-source -d -F"])
        t.ratio("spoolsend rate / smtp-source -F rate", None if r_file is None else r_file * 100,
                "{:.0f} %")
        # The goal is judged against smtp-source at its fastest.
        best = max((v for v in (rates["smtp-source -d -F"], rates["smtp-source -d -l"]) if v),
                   default=None)
        r = ratio_of(rates["spoolsend"], best)
        t.ratio("spoolsend rate / faster smtp-source rate", None if r is None else r * 100,
                "{:.0f} %", note="goal >= 60 %")
        t.goal(f"{self.args.large_mb} MB: rate >= 60 % of smtp-source's",
               "FAILED" if r is None else f"{r * 100:.0f} % ({rates['spoolsend']:.1f} vs {best:.1f} MB/s)",
               None if r is None else r >= 0.6)
        peak = rss["spoolsend"]
        t.goal(f"{self.args.large_mb} MB: peak RSS <= 8 MB",
               "FAILED" if peak is None else f"{peak / 1024:.1f} MB (1 MB item: "
               + ("FAILED" if small_rss.median is None else f"{small_rss.median / 1024:.1f} MB") + ")",
               None if peak is None else peak <= 8 * 1024)

    def case_many(self):
        t = self.table
        n = self.args.many
        t.section(f"Large spools")
        tree = self.path("tmany")
        os.makedirs(tree)
        write_config(tree, self.sink.port)
        items = self.path("items10k")   # made by case_1000 up to its count
        msg = spool_item(message(10 * 1024))
        os.makedirs(items, exist_ok=True)
        for i in range(n):
            p = os.path.join(items, "m%04d.out" % i)
            if not os.path.exists(p):
                with open(p, "wb") as f:
                    f.write(msg)

        def many():
            spool = fill_spool(tree, 0)
            for i in range(n):
                os.link(os.path.join(items, "m%04d.out" % i), os.path.join(spool, "m%04d.out" % i))
            return self.run_spoolsend(tree, n).wall

        rtree = self.path("trcpt")
        os.makedirs(rtree)
        write_config(rtree, self.sink.port, ["$cc_ignore=0"])
        rcpts = [f"r{i:03d}@example.org" for i in range(100)]
        rmsg = message(10 * 1024, "hundred", rcpts)
        ritem = self.path("rcpt.item")
        with open(ritem, "wb") as f:
            f.write(spool_item(rmsg))
        rlf = self.path("rcpt.lf")
        with open(rlf, "wb") as f:
            f.write(lf_lines(message(10 * 1024, "hundred")))
        items_r = self.args.rcpt_items

        def hundred():
            spool = fill_spool(rtree, 0)
            for i in range(items_r):
                os.link(ritem, os.path.join(spool, "m%04d.out" % i))
            run = self.run_spoolsend(rtree, items_r)
            with open(os.path.join(rtree, "out.txt"), "rb") as f:
                offered = f.read().count(b"RCPT TO:<")
            if offered != items_r * 100:
                raise Failed(f"{offered} recipients offered, expected {items_r * 100}")
            return run.wall

        def hundred_source():
            return self.run_smtp_source(items_r, msg_file=rlf, recipients=100).wall

        figs = self.rounds([(f"spoolsend, {n} items", many)], self.args.many_runs)
        figs.update(self.rounds([(f"spoolsend, {items_r} items x 100 recipients", hundred),
                                 (f"smtp-source -d -r 100, {items_r} messages", hundred_source)],
                                self.args.runs))
        m = figs[f"spoolsend, {n} items"]
        per_many = m.median / n if m.ok else None
        t.figure(m, note=f"{fmt_time(per_many)} per item" if m.ok else None)
        h = figs[f"spoolsend, {items_r} items x 100 recipients"]
        hs = figs[f"smtp-source -d -r 100, {items_r} messages"]
        t.figure(h, note=f"{fmt_time(h.median / (items_r * 100))} per recipient" if h.ok else None)
        t.figure(hs, note=f"{fmt_time(hs.median / (items_r * 100))} per recipient" if hs.ok else None)
        base = getattr(self, "per_item_1000", None)
        r = ratio_of(per_many, base)
        t.ratio(f"per item: {n} items / {self.args.items} items", r, note="goal <= 1.00 (noise allowed: 1.10)")
        t.ratio("100 recipients: spoolsend / smtp-source", ratio_of(h.median, hs.median))
        t.goal(f"{n} items: time per item no worse than at {self.args.items}",
               "FAILED" if r is None else f"{r:.2f}x ({fmt_time(per_many)} vs {fmt_time(base)})",
               None if r is None else r <= 1.10)

    def case_silent(self):
        t = self.table
        t.section("A server silent for ten seconds before its greeting")
        tree = self.path("tsilent")
        os.makedirs(tree)
        msg = spool_item(message(10 * 1024))
        delay = self.args.silent_seconds

        def silent():
            peer = SlowPeer(delay)
            write_config(tree, peer.port)
            spool = fill_spool(tree, 1, msg)
            run = timed([self.spoolsend], cwd=tree, stdin="/dev/null",
                        stdout=os.path.join(tree, "out.txt"))
            peer.join()
            if run.rc != 0 or peer.messages != 1 or not peer.quit_seen or spool_left(spool):
                raise Failed(f"exit {run.rc}, {peer.messages} messages, quit {peer.quit_seen}")
            if run.wall < delay:
                raise Failed("ended before the greeting")
            return run

        runs = []
        fig = self.rounds([("spoolsend", lambda: runs.append(silent()) or runs[-1].wall)],
                          self.args.silent_runs)
        t.figure(fig["spoolsend"], note="wall")
        cpu = Figure("spoolsend: CPU time", [r.cpu for r in runs] if fig["spoolsend"].ok else [],
                     fig["spoolsend"].error, fig["spoolsend"].runs)
        t.figure(cpu)
        share = Figure("spoolsend: CPU / wall", [100 * r.cpu / r.wall for r in runs]
                       if fig["spoolsend"].ok else [], fig["spoolsend"].error,
                       fig["spoolsend"].runs, "%")
        t.figure(share, note="goal < 2 %")
        t.goal("silent server: CPU < 2 % of wall",
               "FAILED" if not share.ok else f"{share.median:.3f} % ({fmt_time(cpu.median)} of {fmt_time(fig['spoolsend'].median)})",
               None if not share.ok else share.median < 2)

    def case_gateway(self):
        t = self.table
        n = self.args.articles
        t.section(f"News gateway: {n} articles queued (the run then ends with the link error)")
        root = self.path("tnews")
        group = os.path.join(root, "groups", "test")
        os.makedirs(group)
        for i in range(1, n + 1):
            with open(os.path.join(group, str(i)), "wb") as f:
                f.write(b"Path: news!bench\r\nNewsgroups: local.test\r\nFrom: poster@example.org\r\n"
                        b"Subject: article %d\r\nMessage-ID: <%d@bench>\r\nLines: 20\r\n\r\n" % (i, i)
                        + body_block(20))
        with open(os.path.join(group, "mailto"), "wb") as f:
            f.write(b"To: g@example.org From: n@example.org Reply-To: r@example.org\r\n"
                    b"To: list@example.org\r\n")
        os.makedirs(os.path.join(root, "news"))
        with open(os.path.join(root, "news", "pointer"), "wb") as f:
            f.write(b"local.test " + group.encode() + b"\r\n")
        dead_port = free_port()   # nothing listens there: the link cannot be opened
        with open(os.path.join(root, "wattcp.cfg"), "w") as f:
            f.write(f"$link=tcp:127.0.0.1:{dead_port}\r\nHELO=on\r\ndomainslist=example.org\r\n"
                    f"popuser=bench\r\nka9q={root}\r\n")
        key = self.path("key.txt")
        with open(key, "wb") as f:
            f.write(b"x")           # ends the error screen's countdown at once
        existing_job = (b"To: g@example.org\r\nFrom: n@example.org\r\nReply-To: r@example.org\r\n"
                        b"Subject: old\r\n\r\n" + body_block(20))

        def prepare(jobs, pointer):
            mq = os.path.join(root, "mqueue")
            shutil.rmtree(mq, ignore_errors=True)
            os.makedirs(mq)
            for j in range(jobs):
                number = 2 * (j + 1)
                with open(os.path.join(mq, f"{number}.wrk"), "wb") as f:
                    f.write(b"n@example.org\r\nbench@example.org\r\nlist@example.org\r\n")
                with open(os.path.join(mq, f"{number}.txt"), "wb") as f:
                    f.write(existing_job)
            with open(os.path.join(group, "pointer"), "wb") as f:
                f.write(b"%d\r\n" % pointer)
            # The tree's own files reach the disk before the run: the
            # gateway syncs its file system once, and must not be timed
            # for the jobs this set-up has just written.
            os.sync()
            return mq

        def gateway(jobs, pointer, program=None):
            mq = prepare(jobs, pointer)
            run = timed([program or self.spoolsend], cwd=root, stdin=key, stdout=os.path.join(root, "out.txt"),
                        timeout=120)
            if run.rc != 75:
                raise Failed(f"exit {run.rc}, expected 75 (link error)")
            txt = [x for x in os.listdir(mq) if x.endswith(".txt")]
            wrk = [x for x in os.listdir(mq) if x.endswith(".wrk")]
            queued = n - pointer
            if len(txt) != jobs + queued or len(wrk) != jobs + queued:
                raise Failed(f"{len(txt)} .txt and {len(wrk)} .wrk jobs, expected {jobs + queued}")
            with open(os.path.join(group, "pointer"), "rb") as f:
                if f.read().strip() != str(n).encode():
                    raise Failed("group pointer not advanced")
            return run.wall

        def gateway_traced(jobs, pointer, program=None):
            """The system calls of one run that list directories, sync
            files and look at names, counted from an strace of it: a listing
            is an open with O_DIRECTORY (the directory syncs open one too,
            and are counted as syncs as well); "stat" is every call of the
            stat family (lstat, fstat, newfstatat, statx)."""
            mq = prepare(jobs, pointer)
            trace = os.path.join(root, "strace.txt")
            run = timed(["strace", "-f", "-qq", "-o", trace,
                         "-e", "trace=openat,getdents64,fsync,fdatasync,syncfs,%%stat",
                         program or self.spoolsend],
                        cwd=root, stdin=key, stdout=os.path.join(root, "out.txt"), timeout=300)
            if run.rc != 75:
                raise Failed(f"exit {run.rc}, expected 75 (link error)")
            if sum(1 for x in os.listdir(mq) if x.endswith(".txt")) != jobs + n - pointer:
                raise Failed("not every article queued")
            counts = {"directory opens": 0, "getdents64": 0, "fsync": 0, "fdatasync": 0, "syncfs": 0,
                      "stat": 0}
            with open(trace) as f:
                for line in f:
                    call = line.split("(", 1)[0].split()[-1] if "(" in line else ""
                    if call == "openat" and "O_DIRECTORY" in line:
                        counts["directory opens"] += 1
                    elif call in counts:
                        counts[call] += 1
                    elif "stat" in call:
                        counts["stat"] += 1
            return counts

        jobs = self.args.jobs
        contenders = [
            ("empty queue", lambda: gateway(0, 0)),
            (f"queue with {jobs} jobs", lambda: gateway(jobs, 0)),
            ("empty queue, no new article", lambda: gateway(0, n)),
            (f"queue with {jobs} jobs, no new article", lambda: gateway(jobs, n)),
        ]
        if self.baseline:
            # The same runs of the baseline, taken in turn with the others.
            contenders += [(f"baseline: {name}", lambda fn=fn: fn(self.baseline))
                           for name, fn in [
                               ("empty queue", lambda p: gateway(0, 0, p)),
                               (f"queue with {jobs} jobs", lambda p: gateway(jobs, 0, p)),
                               ("empty queue, no new article", lambda p: gateway(0, n, p)),
                               (f"queue with {jobs} jobs, no new article",
                                lambda p: gateway(jobs, n, p))]]
        figs = self.rounds(contenders, self.args.gateway_runs)
        e, f_, e0, f0 = (figs["empty queue"], figs[f"queue with {jobs} jobs"],
                         figs["empty queue, no new article"],
                         figs[f"queue with {jobs} jobs, no new article"])
        for fig in (e, f_, e0, f0):
            t.figure(fig)
        per_e = (e.median - e0.median) / n if e.ok and e0.ok else None
        per_f = (f_.median - f0.median) / n if f_.ok and f0.ok else None
        t.row("per article, empty queue", "FAILED" if per_e is None else fmt_time(per_e), "",
              "difference to the run without articles")
        t.row(f"per article, {jobs} jobs queued", "FAILED" if per_f is None else fmt_time(per_f), "", "")
        r = ratio_of(per_f, per_e)
        t.ratio(f"per article: {jobs} jobs / empty", r, note="goal <= 1.00 (noise allowed: 1.10)")
        t.goal(f"gateway: time per article with {jobs} jobs no worse than with none",
               "FAILED" if r is None else f"{r:.2f}x ({fmt_time(per_f)} vs {fmt_time(per_e)})",
               None if r is None else r <= 1.10)
        worst = max(per_e, per_f) if per_e is not None and per_f is not None else None
        t.goal(f"gateway: at most 1 ms per article for {n} articles",
               "FAILED" if worst is None else fmt_time(worst), None if worst is None else worst <= 1e-3)
        if self.baseline:
            self.gateway_baseline(t, figs, n, jobs, per_e, per_f)
        self.gateway_syscalls(t, gateway_traced, n, jobs)

    def gateway_baseline(self, t, figs, n, jobs, per_e, per_f):
        """The baseline's time per article beside this program's."""
        base = {}
        for queued in (0, jobs):
            full = figs["baseline: " + ("empty queue" if queued == 0 else f"queue with {jobs} jobs")]
            none = figs["baseline: " + ("empty queue, no new article" if queued == 0
                                        else f"queue with {jobs} jobs, no new article")]
            t.figure(full)
            t.figure(none)
            base[queued] = (full.median - none.median) / n if full.ok and none.ok else None
        for queued, mine in ((0, per_e), (jobs, per_f)):
            label = "empty queue" if queued == 0 else f"{jobs} jobs queued"
            t.row(f"baseline: per article, {label}",
                  "FAILED" if base[queued] is None else fmt_time(base[queued]), "",
                  os.path.relpath(self.baseline))
            t.ratio(f"per article, {label}: spoolsend / baseline", ratio_of(mine, base[queued]))

    def gateway_syscalls(self, t, gateway_traced, n, jobs):
        """Directory listings and syncs of one run under strace, for n
        articles and for a tenth of them: counts that do not grow with the
        articles are per group scan, not per article."""
        if not shutil.which("strace"):
            t.row("strace", "FAILED", "", "(strace not installed)")
            return
        counts = {}
        for articles in (n // 10, n):
            try:
                counts[articles] = gateway_traced(jobs, n - articles)
            except Failed as e:
                print(f"  ! strace, {articles} articles: {e}", flush=True)
                counts[articles] = None
        self.gateway_stat_calls(t, gateway_traced, counts, n, jobs)
        calls = ("directory opens", "getdents64", "fsync", "fdatasync", "syncfs")
        for call in calls:
            for articles in (n // 10, n):
                c = counts[articles]
                t.row(f"{call}, {articles} articles into {jobs} jobs",
                      "FAILED" if c is None else str(c[call]), "1", "strace, whole run")
        ok = all(c is not None for c in counts.values())
        # getdents64 grows with the size of the directories listed, not
        # with the number of listings; the others must stay the same.
        grows = ok and any(counts[n][c] > counts[n // 10][c] for c in calls if c != "getdents64")
        t.goal("gateway: listings and syncs per group scan, not per article",
               "FAILED" if not ok else ("grow with the articles" if grows else
                                        f"the same for {n // 10} and {n} articles"),
               None if not ok else not grows)

    def gateway_stat_calls(self, t, gateway_traced, counts, n, jobs):
        """Stat calls per article: the difference between the traced runs
        of n and of n // 10 articles, for the baseline too when given."""
        def per_article(c):
            if c[n] is None or c[n // 10] is None:
                return None
            return (c[n]["stat"] - c[n // 10]["stat"]) / (n - n // 10)

        mine = per_article(counts)
        t.row(f"stat calls per article, into {jobs} jobs", "FAILED" if mine is None else f"{mine:.1f}",
              "1", f"strace, {n} articles against {n // 10}")
        if self.baseline:
            base = {}
            for articles in (n // 10, n):
                try:
                    base[articles] = gateway_traced(jobs, n - articles, self.baseline)
                except Failed as e:
                    print(f"  ! baseline strace, {articles} articles: {e}", flush=True)
                    base[articles] = None
            theirs = per_article(base)
            t.row(f"baseline: stat calls per article, into {jobs} jobs",
                  "FAILED" if theirs is None else f"{theirs:.1f}", "1", os.path.relpath(self.baseline))
        t.goal("gateway: at most 10 stat calls per article",
               "FAILED" if mine is None else f"{mine:.1f}", None if mine is None else mine <= 10)

    def case_callgrind(self):
        t = self.table
        lo, hi = self.args.cg_items
        t.section(f"Instructions per delivered item under callgrind ({hi} items minus {lo} items)")
        if not shutil.which("valgrind"):
            t.row("valgrind", "FAILED", "", "(valgrind not installed)")
            return
        msg = message(10 * 1024)
        tree = self.path("tcg")
        os.makedirs(tree)
        write_config(tree, self.sink.port)
        lf = self.path("msg10k.lf")
        with open(lf, "wb") as f:
            f.write(lf_lines(msg))

        def instructions(out_file):
            with open(out_file) as f:
                for line in f:
                    if line.startswith("summary:") or line.startswith("totals:"):
                        return int(line.split()[1])
            raise Failed("no totals in callgrind output")

        def spoolsend(count, program=None, name="spoolsend"):
            fill_spool(tree, count, spool_item(msg))
            out = self.path(f"callgrind.{name}.{count}")
            before = self.sink.messages()
            run = timed(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                         program or self.spoolsend], cwd=tree, stdin="/dev/null",
                        stdout=os.path.join(tree, "out.txt"))
            if run.rc != 0:
                raise Failed(f"exit {run.rc}")
            self.sink.expect(before, count)
            if spool_left(os.path.join(tree, "spool")):
                raise Failed("items left in the spool")
            return instructions(out)

        def source(count):
            out = self.path(f"callgrind.smtp-source.{count}")
            before = self.sink.messages()
            run = timed(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                         self.smtp_source, "-d", "-s", "1", "-m", str(count), "-M", "example.org",
                         "-f", SENDER, "-t", RECIPIENT, "-F", lf, f"127.0.0.1:{self.sink.port}"])
            if run.rc != 0:
                raise Failed(f"exit {run.rc}")
            self.sink.expect(before, count)
            return instructions(out)

        def baseline(count):
            return spoolsend(count, self.baseline, "baseline")

        results = {}
        contenders = [("spoolsend", spoolsend), ("smtp-source -d", source)]
        if self.baseline:
            contenders.insert(1, ("baseline spoolsend", baseline))
        for name, fn in contenders:
            try:
                a, b = fn(lo), fn(hi)
                results[name] = (b - a) / (hi - lo)
                t.row(name, fmt(results[name], "Ir"), "1",
                      f"per item; {b:,} Ir for {hi} items in all")
            except Failed as e:
                results[name] = None
                t.row(name, "FAILED", "", f"({e})")
        t.ratio("spoolsend / smtp-source", ratio_of(results["spoolsend"], results["smtp-source -d"]))
        if self.baseline:
            r_base = ratio_of(results["spoolsend"], results["baseline spoolsend"])
            t.ratio("spoolsend / baseline", r_base, "{:.3f}x", note="instructions per item")
        if self.args.keep:
            t.row("callgrind output", self.path(f"callgrind.spoolsend.{hi}"), "", "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--spoolsend", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "spoolsend"))
    parser.add_argument("--tls-front", default="",
                        help="the STARTTLS front program (default: starttls_front beside --spoolsend)")
    parser.add_argument("--runs", type=int, default=5, help="runs of the fast cases")
    parser.add_argument("--quick", action="store_true", help="fewer runs and items, to try the harness")
    parser.add_argument("--only", default="", help="comma list of cases: items,tls,large,many,silent,gateway,callgrind")
    parser.add_argument("--results", default="", help="write the table (markdown) to this file")
    parser.add_argument("--tmp", default=None, help="directory for the temporary trees")
    parser.add_argument("--keep", action="store_true", help="keep the temporary trees")
    parser.add_argument("--gateway-runs", type=int, default=3, help="runs of each gateway figure")
    parser.add_argument("--baseline", default="",
                        help="another spoolsend build to compare with in the items and callgrind cases")
    args = parser.parse_args()
    args.items = 1000
    args.msmtp_items = 200
    args.msmtp_runs = 3
    args.large_mb = 100
    args.large_runs = 3
    args.many = 10000
    args.many_runs = 3
    args.rcpt_items = 20
    args.silent_seconds = 10
    args.silent_runs = 1
    args.articles = 2000
    args.jobs = 2000
    args.cg_items = (20, 120)
    if args.quick:
        args.runs, args.msmtp_items, args.msmtp_runs = 2, 20, 1
        args.large_mb, args.large_runs, args.many, args.many_runs = 10, 1, 2000, 1
        args.silent_seconds, args.articles, args.jobs, args.gateway_runs = 2, 200, 200, 1
        args.cg_items = (5, 15)
    args.tls_front = os.path.abspath(args.tls_front or os.path.join(
        os.path.dirname(os.path.abspath(args.spoolsend)), "starttls_front"))
    if not os.access(args.spoolsend, os.X_OK):
        sys.exit(f"no program at {args.spoolsend}: build it first (bench/run.sh does)")
    if args.baseline and not os.access(args.baseline, os.X_OK):
        sys.exit(f"no baseline program at {args.baseline}")

    cases = ["items", "tls", "large", "many", "silent", "gateway", "callgrind"]
    chosen = [c for c in args.only.split(",") if c] or cases
    started = time.monotonic()
    bench = Bench(args)
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    head = [f"spoolsend benchmark, {now}, nproc {os.cpu_count()}, "
            f"smtp-sink on 127.0.0.1:{bench.sink.port}, medians"
            + (" (quick mode: smaller figures)" if args.quick else "")]
    print(head[0], flush=True)
    try:
        for case in cases:
            if case in chosen:
                getattr(bench, "case_" + {"items": "1000"}.get(case, case))()
    finally:
        bench.close()
    elapsed = time.monotonic() - started
    head.append(f"program: {os.path.relpath(bench.spoolsend)}"
                + (f", baseline: {os.path.relpath(bench.baseline)}" if bench.baseline else "")
                + f"; whole run {elapsed:.0f} s")
    text = bench.table.render(head)
    print()
    print(text)
    if args.results and (args.quick or args.only):
        print(f"(not written to {args.results}: only a full run goes there)")
    elif args.results:
        with open(args.results, "w") as f:
            f.write("# Benchmark results\n\nMade by `bench/run.sh`; the latest run:\n\n")
            f.write(text)
    failed = any(status != "met" for _, _, status in bench.table.goals)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
