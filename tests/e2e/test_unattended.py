"""Runs nobody watches, from cron or a systemd timer: --quiet keeps the
screen back and shows it only when the run failed, no run waits for a key
that cannot come, a plain screen ends with the exit status, and the
manual shows the timer units as the package installs them (test_build
checks the installed units with systemd's own check)."""

import contextlib
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import (EX_OK, EX_TEMPFAIL, EX_UNAVAILABLE, MOUNT_NAMESPACE, SOURCE_DIR, SPOOLSEND,
                     NoPeer, ScriptedPeer, Tree, config, needs, run_spoolsend, run_with_open_input,
                     start_spoolsend)

MESSAGE = "me@example.org\r\nFrom: me@example.org\r\nTo: ann@example.net\r\n\r\nHello\r\n"
HELD_LIMIT = 64 * 1024
LEFT_OUT = b"[earlier output left out: only the last 64 KiB are kept]\n"


# A server that refuses every recipient: the item is not delivered.
REFUSING = {"RCPT": "550 no such user"}


class QuietRun(unittest.TestCase):
    def tree_for(self, port, files=None):
        tree = Tree({"wattcp.cfg": config(port, "popuser=me@example.org"), **(files or {})})
        self.addCleanup(tree.cleanup)
        os.makedirs(os.path.join(tree.path, "spool"), exist_ok=True)
        return tree

    def test_silent_when_every_item_was_delivered(self):
        with ScriptedPeer() as peer:
            tree = self.tree_for(peer.port, {"spool/m0001.out": MESSAGE})
            result = run_spoolsend(tree.path, ["--quiet"])
        self.assertEqual(result.status, EX_OK)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(peer.messages), 1)
        self.assertFalse(tree.exists("spool/m0001.out"))

    def test_failed_runs_show_the_whole_screen(self):
        # The held screen is byte for byte what a plain run shows, for a
        # refused item (69) and a link that cannot be opened (75). The quiet
        # run's input stays open, so only --quiet keeps it from waiting.
        no_link = NoPeer()   # the same port for both runs: the screens name it
        cases = (("refused item", EX_UNAVAILABLE, lambda: ScriptedPeer(REFUSING)),
                 ("no link", EX_TEMPFAIL, lambda: no_link))
        for name, status, make_peer in cases:
            with self.subTest(name):
                quiet, plain = (self.screen_of(make_peer, status, quiet) for quiet in (True, False))
                self.assertNotEqual(quiet, b"")
                self.assertEqual(quiet, plain)

    def screen_of(self, make_peer, status, quiet):
        """The stdout of one run of the case in a tree of its own."""
        with contextlib.ExitStack() as stack:
            peer = stack.enter_context(make_peer())
            tree = self.tree_for(peer.port, {"spool/m0001.out": MESSAGE})
            if quiet:
                result = run_with_open_input(tree.path, ["--quiet"])
                returncode, stdout = result.status, result.stdout
                self.assertLess(result.elapsed, 5.0, "no wait for a key in a quiet run")
            else:
                result = run_spoolsend(tree.path, stdin=None)   # no key can come
                returncode, stdout = result.status, result.stdout
        self.assertEqual(returncode, status)
        self.assertTrue(tree.exists("spool/m0001.out"))
        # The error screen's countdown starts at 11 when the time of day
        # rounded up at its start, at 10 otherwise: two runs may differ
        # there and nowhere else.
        return re.sub(rb"(continue \.\.\. )1[01] ", rb"\g<1>10 ", stdout)

    def test_held_screen_keeps_its_last_64_kib(self):
        # 1600 empty items give a notice each (over 70 KiB), then one refused
        # item: what is shown starts with a note and a whole row and ends as
        # the run ended.
        files = {"spool/m%04d.out" % n: "" for n in range(1600)}
        files["spool/m9999.out"] = MESSAGE
        with ScriptedPeer(REFUSING) as peer:
            tree = self.tree_for(peer.port, files)
            result = run_spoolsend(tree.path, ["--quiet"])
        self.assertEqual(result.status, EX_UNAVAILABLE)
        self.assertLessEqual(len(result.stdout), HELD_LIMIT + len(LEFT_OUT))
        self.assertGreater(len(result.stdout), HELD_LIMIT - 200)
        self.assertTrue(result.stdout.startswith(LEFT_OUT), result.stdout[:200])
        first_row = result.stdout[len(LEFT_OUT):].split(b"\n", 1)[0]
        self.assertRegex(first_row, rb"^Passing over empty spool file spool\\m\d{4}\.out$")
        self.assertIn(b"!! MAIL NOT SENT !!", result.stdout)
        self.assertIn(b"Quit...", result.stdout)

    def test_quiet_combines_with_a_sender_and_a_configuration_file(self):
        with ScriptedPeer() as peer:
            tree = self.tree_for(peer.port, {"spool/m0001.out": "x\r\nTo: ann@example.net\r\n\r\nHi\r\n"})
            os.rename(os.path.join(tree.path, "wattcp.cfg"), os.path.join(tree.path, "OTHER.CFG"))
            result = run_spoolsend(tree.path, ["--quiet", "other.cfg"])
            self.assertEqual((result.status, result.stdout), (EX_OK, b""))
            tree.write("spool/m0002.out", "x\r\nTo: ann@example.net\r\n\r\nHi\r\n")
            tree.write("wattcp.cfg", tree.read("OTHER.CFG"))
            result = run_spoolsend(tree.path, ["jo@example.org", "--quiet"])
            self.assertEqual((result.status, result.stdout), (EX_OK, b""))
        senders = [c for c in peer.commands if c.upper().startswith(b"MAIL FROM")]
        self.assertEqual(senders, [b"MAIL FROM:<me@example.org>", b"MAIL FROM:<jo@example.org>"])


class ExitLine(unittest.TestCase):
    """A plain screen ends with the run's exit status and why, so a log read
    later tells how the run ended."""

    def last_row(self, stdout):
        self.assertTrue(stdout.endswith(b"\n"), stdout[-200:])
        return stdout[:-1].rsplit(b"\n", 1)[-1]

    def test_each_way_a_run_ends_names_its_status(self):
        refused = lambda: ScriptedPeer(REFUSING)
        cases = (("refused item", refused, EX_UNAVAILABLE,
                  b"spoolsend: exit 69 (1 item not delivered)"),
                 ("no link", NoPeer, EX_TEMPFAIL, b"spoolsend: exit 75 (Data Link Error!)"))
        for name, make_peer, status, line in cases:
            with self.subTest(name), make_peer() as peer, Tree(
                    {"wattcp.cfg": config(peer.port, "popuser=me@example.org"),
                     "spool/m0001.out": MESSAGE}) as tree:
                result = run_spoolsend(tree.path, stdin=None)
                self.assertEqual(result.status, status)
                self.assertEqual(self.last_row(result.stdout), line)

    def test_an_ending_signal_names_itself(self):
        # The run waits for a greeting that never comes; SIGTERM ends it.
        with ScriptedPeer({"GREETING": None}, deaf=True) as peer, Tree(
                {"wattcp.cfg": config(peer.port, "sockdelay=30")}) as tree:
            os.makedirs(os.path.join(tree.path, "spool"))
            proc = start_spoolsend(tree.path)
            try:
                time.sleep(0.5)
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=10)
            finally:
                proc.stdin.close()
            stdout = proc.stdout.read()
            proc.stdout.close()
            proc.stderr.close()
        self.assertEqual(proc.returncode, 128 + signal.SIGTERM)
        self.assertEqual(self.last_row(stdout), b"spoolsend: exit 143 (ended by SIGTERM)")


class NoKeyToWaitFor(unittest.TestCase):
    def test_quit_wait_ends_with_the_reply_when_no_key_can_come(self):
        # The peer answers QUIT and keeps the connection open; it times how
        # long the client stays after the answer. With /dev/null and with
        # --quiet the run goes at once; with an open pipe it waits its
        # 50 ticks (about 2.7 s) for a key.
        stays = []

        def answer_and_time_the_stay(session):
            session.send(b"221 bye\r\n")
            answered = time.monotonic()
            session.drain(timeout=10.0)
            stays.append(time.monotonic() - answered)
            return False

        runs = (("/dev/null", [], "devnull"), ("--quiet", ["--quiet"], "pipe"),
                ("open pipe", [], "pipe"))
        for name, args, stdin in runs:
            with self.subTest(name), ScriptedPeer({"QUIT": answer_and_time_the_stay}) as peer, Tree(
                    {"wattcp.cfg": config(peer.port, "HELO=off")}) as tree:
                os.makedirs(os.path.join(tree.path, "spool"))
                if stdin == "devnull":
                    result = run_spoolsend(tree.path, args, stdin=None)
                    self.assertEqual(result.status, EX_OK)
                else:
                    returncode = run_with_open_input(tree.path, args).status
                    self.assertEqual(returncode, EX_OK)
        self.assertEqual(len(stays), 3, stays)
        self.assertLess(stays[0], 1.0)
        self.assertLess(stays[1], 1.0)
        self.assertGreater(stays[2], 2.0)


# Syslog's priority is facility * 8 + severity; facility mail is 2.
LOG_MAIL = 2
SYSLOG_LINE = re.compile(rb"^<(\d+)>.*? spoolsend\[\d+\]: (.*)$", re.S)


@needs(MOUNT_NAMESPACE)
class SystemLogLines(unittest.TestCase):
    """The program's syslog(3) lines, read from a datagram socket of the
    test's own, bound over /dev/log in a mount namespace of the run's own
    (a tmpfs over /dev there, with /dev/null kept); the host's /dev is not
    touched."""

    def run_logged(self, tree):
        with tempfile.TemporaryDirectory(prefix="spoolsend-log-") as work:
            sock_path = os.path.join(work, "log")
            with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sock:
                sock.bind(sock_path)
                script = ('set -e; touch "$1/null"; mount --bind /dev/null "$1/null"; '
                          'mount -t tmpfs spoolsend-test /dev; touch /dev/null /dev/log; '
                          'mount --bind "$1/null" /dev/null; mount --bind "$1/log" /dev/log; '
                          'cd "$2"; exec "$3"')
                result = subprocess.run(
                    ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                     work, tree.path, SPOOLSEND],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    timeout=60)
                sock.setblocking(False)
                lines = []
                while True:
                    try:
                        datagram = sock.recv(65536)
                    except BlockingIOError:
                        break
                    match = SYSLOG_LINE.match(datagram)
                    self.assertIsNotNone(match, datagram)
                    self.assertEqual(int(match.group(1)) >> 3, LOG_MAIL, datagram)
                    lines.append(match.group(2).decode("latin-1"))
        return result, lines

    def test_sent_deferred_and_skipped_items_between_start_and_end(self):
        replies = {"RCPT TO:<bob": "550 5.1.1 <bob@example.net>: no such user",
                   "DOT": "250 2.0.0 Ok: queued as 4B7F2"}
        to_ann = "x\r\nTo: ann@example.net\r\n\r\nHi\r\n"
        with ScriptedPeer(replies) as peer, Tree(
                {"wattcp.cfg": config(peer.port, "popuser=jo@example.org"),
                 "spool/m0001.out": to_ann}) as tree:
            tree.write("spool/m0002.out", "")
            tree.write("spool/m0003.out", to_ann.replace("ann", "bob"))
            tree.write("spool/m0004.out", "x\r\nSubject: to nobody\r\n\r\nHi\r\n")
            result, lines = self.run_logged(tree)
        self.assertEqual(result.returncode, EX_UNAVAILABLE, result.stdout)
        self.assertEqual(lines[0], "start: dir=%s, link=tcp:127.0.0.1:%d" % (
            os.path.realpath(tree.path), peer.port))
        self.assertEqual(sorted(lines[1:-1]), [
            "m0001.out: from=<jo@example.org>, to=<ann@example.net>, size=%d, "
            "status=sent (250 2.0.0 Ok: queued as 4B7F2)" % len(to_ann),
            "m0002.out: size=0, status=skipped (empty file)",
            "m0003.out: from=<jo@example.org>, to=<bob@example.net>, size=%d, "
            "status=refused (550 5.1.1 <bob@example.net>: no such user)" % len(to_ann),
            "m0004.out: size=29, status=not sent (no recipient in its header)"])
        # Each item in one count, the same as the reason's.
        self.assertEqual(lines[-1], "end: sent=1, not sent=2, deferred=0, passed over=1, exit 69 "
                                    "(2 items not delivered, 1 delivered, 1 passed over)")

    def test_a_cut_script_says_so(self):
        script = ("HELO pc\r\nMAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.net>\r\nDATA\r\n"
                  "one\r\n.\r\nDATA\r\ntwo\r\n.\r\n")
        with ScriptedPeer({"DOT": ["250 queued", "554 no"]}) as peer, Tree(
                {"wattcp.cfg": config(peer.port), "spool/m0001.out": script}) as tree:
            result, lines = self.run_logged(tree)
        self.assertEqual(result.returncode, EX_UNAVAILABLE, result.stdout)
        self.assertEqual(lines[1:-1], [
            "m0001.out: from=<a@example.org>, to=<b@example.net>, size=%d, status=refused "
            "(554 no)" % len(script),
            "m0001.out: Script spool\\m0001.out cut to what is still to be sent: 1 delivered "
            "block taken out; spool\\m0001.bak keeps the script as it was"])

    def test_a_gateway_job_and_its_delivery(self):
        with ScriptedPeer() as peer, Tree({
                "wattcp.cfg": config(peer.port, "popuser=jo@example.org", "ka9q=."),
                "news/pointer": "local.test news/test\r\n",
                "news/test/pointer": "0\r\n",
                "news/test/mailto": "To: t@example.org From: t@example.org Reply-To: t@example.org\r\n"
                                    "ann@example.net\r\nbob@example.net\r\ncy@example.net\r\n",
                "news/test/1": "From: u@example.org\r\nSubject: s\r\n\r\nbody\r\n"}) as tree:
            os.makedirs(os.path.join(tree.path, "mqueue"))
            result, lines = self.run_logged(tree)
            jobs = [n for n in tree.listdir("mqueue") if n.endswith(".txt")]
        self.assertEqual(result.returncode, EX_OK, result.stdout)
        self.assertEqual(jobs, [])
        job = re.fullmatch(r"local\.test article 1: queued as job (\d+) for 3 recipients", lines[1])
        self.assertIsNotNone(job, lines)
        self.assertRegex(lines[2], "^" + job.group(1) + r"\.txt: from=<jo@example\.org>, to=<ann@example\.net>,"
                                   r"<bob@example\.net>,<cy@example\.net>, size=\d+, status=sent \(")
        self.assertEqual(lines[-1], "end: sent=1, not sent=0, deferred=0, passed over=0, exit 0 "
                                    "(1 item delivered)")
        self.assertEqual(len(lines), 4, lines)

    def test_a_key_line_not_read_is_warned_about(self):
        with ScriptedPeer() as peer, Tree(
                {"wattcp.cfg": "$lnik=tcp:127.0.0.1:1\r\n" + config(peer.port),
                 "spool/m0001.out": MESSAGE}) as tree:
            result, lines = self.run_logged(tree)
        self.assertEqual(result.returncode, EX_OK, result.stdout)
        self.assertEqual(lines[1], "Warning in wattcp.cfg, line 1: $lnik is no key of spoolsend; "
                                   "the line is ignored")
        self.assertTrue(lines[2].startswith("m0001.out: "), lines)

    def test_a_lost_link_is_named_in_the_end_line(self):
        with NoPeer() as peer, Tree({"wattcp.cfg": config(peer.port),
                                      "spool/m0001.out": MESSAGE}) as tree:
            result, lines = self.run_logged(tree)
        self.assertEqual(result.returncode, EX_TEMPFAIL, result.stdout)
        # The row the screen shows above "Data Link Error!" is the reason.
        rows = result.stdout.decode("latin-1").splitlines()
        cause = rows[rows.index("Data Link Error!") - 2]
        self.assertIn(str(peer.port), cause)
        self.assertEqual(lines[-1], "end: sent=0, not sent=0, deferred=0, passed over=0, exit 75 "
                                    "(Data Link Error!: %s)" % cause)

    def test_syslog_off_writes_nothing(self):
        with ScriptedPeer() as peer, Tree(
                {"wattcp.cfg": config(peer.port, "$syslog=off"), "spool/m0001.out": MESSAGE}) as tree:
            result, lines = self.run_logged(tree)
        self.assertEqual((result.returncode, lines), (EX_OK, []))


UNIT_DIR = os.path.join(SOURCE_DIR, "examples", "systemd")
UNITS = ("spoolsend.service", "spoolsend.timer")


def unit_text(name, program="/usr/bin/spoolsend"):
    """A unit as installed with the program at `program` (the service is made
    from its template; the manual shows the package's)."""
    if name == "spoolsend.service":
        with open(os.path.join(UNIT_DIR, name + ".in"), encoding="utf-8") as f:
            return f.read().replace("@SPOOLSEND_PROGRAM@", program)
    with open(os.path.join(UNIT_DIR, name), encoding="utf-8") as f:
        return f.read()


class UnitsInTheManual(unittest.TestCase):
    @unittest.skipUnless(shutil.which("man"), "man-db is not installed")
    def test_the_manual_shows_the_units_and_the_crontab_line(self):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        page = subprocess.run(["man", "-l", os.path.join(SOURCE_DIR, "doc", "spoolsend.1")],
                              stdout=subprocess.PIPE, env=env, check=True, timeout=60)
        text = re.sub(r".\x08", "", page.stdout.decode("utf-8"))
        text = text.replace("\u2010", "-").replace("\u2212", "-")
        rows = [line.strip() for line in text.splitlines()]
        self.assertIn("*/5 * * * * cd ~/mail && spoolsend --quiet", rows)
        for name in UNITS:
            lines = [line for line in unit_text(name).splitlines() if not line.startswith("#")]
            with self.subTest(name):
                start = rows.index("# " + name)
                self.assertEqual(rows[start + 1:start + 1 + len(lines)], lines)
        service = unit_text("spoolsend.service")
        self.assertIn("\nExecStart=/usr/bin/spoolsend --quiet\n", service)
        self.assertIn("\nWorkingDirectory=%h/mail\n", service)
        self.assertIn("\nOnCalendar=*:0/5\n", unit_text("spoolsend.timer"))


if __name__ == "__main__":
    unittest.main()
