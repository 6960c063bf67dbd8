"""The session's opening and close over the real link, with an empty spool:
greeting, HELO and its reply loop, QUIT and its echo, against aiosmtpd and
against scripted peers that refuse, say nothing, hang up or stop reading;
Ctrl-B typed while the program waits; a refused connection; and the same
session over a pseudo-terminal (serial:) and a child command (exec:)."""

import os
import shutil
import socket
import subprocess
import time
import unittest

import harness
from harness import (EX_CONFIG, EX_OK, EX_PROTOCOL, EX_TEMPFAIL, EX_USAGE, ScriptedPeer, SmtpServer,
                     Tree, config, run_spoolsend)

DATA_LINK_ERROR = "Data Link Error!"
# A key in the queue ends the error screen's countdown at once; the link
# only looks for Ctrl-B, so it does not disturb the session before.
ANY_KEY = b"x"
# HELO goes out with the local domain.
DOMAIN = "domainslist=client.example"


def session_tree(cfg):
    tree = Tree({"wattcp.cfg": cfg})
    os.makedirs(os.path.join(tree.path, "spool"))
    return tree


class AgainstAiosmtpd(unittest.TestCase):
    def run_session(self, link_value, *lines):
        body = ["$link=" + link_value, "sockdelay=10", DOMAIN] + list(lines)
        with session_tree("".join(l + "\r\n" for l in body)) as tree:
            return run_spoolsend(tree.path, stdin=b"")

    def check_session(self, result):
        text = result.text
        self.assertEqual(result.status, EX_OK, text)
        lines = text.split("\n")
        self.assertRegex(lines[0], r"^220 .*")
        self.assertRegex(lines[1], r"^250 ")
        self.assertEqual(lines[2], "Quit...  ")
        self.assertIn("221 Bye", text)
        # The server closes after 221: the echo ends then, not 2.7 s later.
        self.assertLess(result.elapsed, 2.3)

    def test_greeting_helo_quit(self):
        with SmtpServer() as server:
            self.check_session(self.run_session("tcp:127.0.0.1:%d" % server.port))

    @unittest.skipUnless(shutil.which("socat"), "socat is not installed")
    def test_over_a_pseudo_terminal(self):
        with SmtpServer() as server, Tree() as scratch:
            tty = os.path.join(scratch.path, "tty")
            bridge = subprocess.Popen(
                ["socat", "pty,raw,echo=0,link=" + tty, "TCP:127.0.0.1:%d" % server.port],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                for _ in range(100):
                    if os.path.exists(tty):
                        break
                    time.sleep(0.05)
                self.check_session(self.run_session("serial:" + tty))
            finally:
                bridge.kill()
                bridge.wait(timeout=5)

    @unittest.skipUnless(shutil.which("socat"), "socat is not installed")
    def test_over_a_child_command(self):
        with SmtpServer() as server:
            self.check_session(self.run_session("exec:socat - TCP:127.0.0.1:%d" % server.port))

    def test_ipv6_loopback(self):
        try:
            peer = ScriptedPeer(family=socket.AF_INET6, host="::1")
        except OSError:
            self.skipTest("no IPv6 loopback")
        with peer:
            result = self.run_session("[::1]:%d" % peer.port)
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands, [b"HELO client.example", b"QUIT"])


class AgainstScriptedPeers(unittest.TestCase):
    def run_peer(self, peer, *lines, stdin=ANY_KEY):
        with peer, session_tree(config(peer.port, DOMAIN, *lines)) as tree:
            return run_spoolsend(tree.path, stdin=stdin)

    def test_without_helo_no_helo_is_sent(self):
        with ScriptedPeer() as peer, session_tree(config(peer.port, "HELO=off")) as tree:
            result = run_spoolsend(tree.path, stdin=b"")
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands, [b"QUIT"])
        # The echo's CR keeps its effect: a carriage return in a plain log.
        self.assertEqual(result.text, "220 peer ready\nQuit...  \n221 bye\r\n"
                         "spoolsend: exit 0 (nothing waiting)\n")

    def test_multi_line_greeting_is_read_in_the_helo_loop(self):
        peer = ScriptedPeer({"GREETING": "220-first\r\n220-second\r\n220 third",
                             "HELO": "250-hello\r\n250 size"})
        result = self.run_peer(peer, stdin=b"")
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands, [b"HELO client.example", b"QUIT"])
        self.assertEqual(result.text,
                         "220-first\n220-second\n220 third\n250-hello\n250 size\nQuit...  \n221 bye\r\n"
                         "spoolsend: exit 0 (nothing waiting)\n")

    def test_helo_refused_is_fatal_error_2_and_an_empty_reply_error_3(self):
        for reply, status, message in (
                ("501 bad domain", EX_CONFIG, "Check 'HELO: ...' in wattcp.cfg!"),
                ("", EX_PROTOCOL, "Unexpected Server response!")):
            with self.subTest(reply=reply):
                peer = ScriptedPeer({"HELO": reply})
                result = self.run_peer(peer)
                self.assertEqual(result.status, status, result.text)
                self.assertIn(message, result.text)
                self.assertEqual(len(peer.commands), 1)   # HELO, no QUIT

    def test_server_that_hangs_up_ends_the_run_at_once(self):
        peer = ScriptedPeer(close_at=1)   # instead of the reply to HELO
        result = self.run_peer(peer)
        self.assertEqual(result.status, EX_TEMPFAIL, result.text)
        self.assertIn("Connection closed by 127.0.0.1:%d\n" % peer.port, result.text)
        self.assertIn(DATA_LINK_ERROR, result.text)
        self.assertLess(result.elapsed, 5)   # sockdelay is 10 s

    def test_silent_server_times_out_after_sockdelay(self):
        peer = ScriptedPeer({"GREETING": None})
        with peer, session_tree(config(peer.port).replace("sockdelay=10", "sockdelay=1")) as tree:
            result = run_spoolsend(tree.path, stdin=ANY_KEY)
        self.assertEqual(result.status, EX_TEMPFAIL, result.text)
        self.assertIn("no reply from 127.0.0.1:%d within 1 s\n\a\n%s" % (peer.port, DATA_LINK_ERROR),
                      result.text)
        self.assertGreater(result.elapsed, 0.9)
        self.assertLess(result.elapsed, 5)

    def test_connect_without_answer_ends_after_sockdelay(self):
        # A listening socket whose backlog is full drops every further SYN:
        # the connect gets no answer, as from a host behind a filter, and
        # would otherwise wait for the kernel's own time-out of minutes.
        with socket.socket() as listener, socket.socket() as filler:
            listener.bind(("127.0.0.1", 0))
            listener.listen(0)
            port = listener.getsockname()[1]
            filler.connect(("127.0.0.1", port))
            with session_tree(config(port).replace("sockdelay=10", "sockdelay=2")) as tree:
                result = run_spoolsend(tree.path, stdin=ANY_KEY)
        self.assertEqual(result.status, EX_TEMPFAIL, result.text)
        self.assertTrue(result.text.startswith(
            "Cannot connect to 127.0.0.1:%d: no answer within 2 s\n" % port), result.text)
        self.assertGreater(result.elapsed, 1.9)
        self.assertLess(result.elapsed, 10)

    def test_ctrl_b_while_waiting_and_the_countdown(self):
        peer = ScriptedPeer({"GREETING": None})
        with peer, session_tree(config(peer.port)) as tree:
            proc = harness.start_spoolsend(tree.path)
            try:
                time.sleep(0.5)
                typed = time.monotonic()
                proc.stdin.write(b"\x02")
                proc.stdin.flush()
                status = proc.wait(timeout=30)
                after_key = time.monotonic() - typed
                output = proc.stdout.read().decode("latin-1")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stdin.close()
                proc.stdout.close()
                proc.stderr.close()
        self.assertEqual(status, EX_TEMPFAIL, output)
        self.assertIn("waiting aborted with Ctrl-B\n\a\n" + DATA_LINK_ERROR, output)
        # The same key ends the countdown: nowhere near its ten seconds.
        self.assertLess(after_key, 3)

    def test_server_text_is_shown_safely(self):
        peer = ScriptedPeer({"GREETING": b"220 \x1b[2J\x1b]0;owned\x07 ready \x9b"})
        result = self.run_peer(peer, stdin=b"")
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertNotIn(b"\x1b", result.stdout)
        self.assertTrue(result.text.startswith("220 ^[[2J^[]0;owned^G ready M-^[\n"), result.text)

    def test_refused_connection_gives_the_reason_at_once(self):
        port = harness.closed_port()
        with session_tree(config(port)) as tree:
            result = run_spoolsend(tree.path, stdin=ANY_KEY)
        self.assertEqual(result.status, EX_TEMPFAIL, result.text)
        self.assertTrue(result.text.startswith(
            "Cannot connect to 127.0.0.1:%d: Connection refused\n" % port), result.text)
        self.assertLess(result.elapsed, 3)

    def test_server_that_stops_reading_during_the_data(self):
        # A body far larger than every buffer between the two: once the
        # server stops reading, the send makes no progress, and the send
        # time-out ends the run with the item kept.
        def stop_reading_after_354(session):
            session.send("354 go ahead\r\n")
            session.hold()
            return False

        item = b"marker\r\nTo: b@example.org\r\n\r\n" + (b"x" * 70 + b"\r\n") * (240 << 10)
        with ScriptedPeer({"DATA": stop_reading_after_354}, keep_received=False) as peer, session_tree(
                config(peer.port).replace("sockdelay=10", "sockdelay=1")) as tree:
            tree.write("spool/M0001.OUT", item)
            result = run_spoolsend(tree.path, stdin=ANY_KEY, timeout=60)
            kept = tree.read("spool/M0001.OUT")
        self.assertEqual(result.status, EX_TEMPFAIL, result.text[-2000:])
        self.assertIn(DATA_LINK_ERROR, result.text)
        self.assertEqual(kept, item)

    def test_link_command_that_never_ends_is_stopped_at_the_end(self):
        # The command neither reads nor ends: the run times out, and the
        # command does not outlive it.
        with session_tree("$link=exec:echo $$ >child.pid; exec sleep 60\r\nsockdelay=1\r\n") as tree:
            result = run_spoolsend(tree.path, stdin=ANY_KEY, timeout=30)
            child = int(tree.read("child.pid"))
        self.assertEqual(result.status, EX_TEMPFAIL, result.text)
        with self.assertRaises(ProcessLookupError):
            os.kill(child, 0)

    def test_every_process_of_a_link_pipeline_ends_with_the_run(self):
        # Neither end of the pipeline reads or ends; the shell between them
        # waits for both. The run ends by its time-out, or by SIGTERM from
        # outside, and takes the whole pipeline with it.
        pipeline = ("$link=exec:sh -c 'echo $$ >a.pid; exec sleep 60' | "
                    "sh -c 'echo $$ >b.pid; exec sleep 60'\r\nsockdelay=2\r\n")
        for ending in ("time-out", "SIGTERM"):
            with self.subTest(ending=ending), session_tree(pipeline) as tree:
                proc = harness.start_spoolsend(tree.path)
                try:
                    deadline = time.monotonic() + 10
                    while not (tree.exists("a.pid") and tree.exists("b.pid")) and \
                            time.monotonic() < deadline:
                        time.sleep(0.05)
                    time.sleep(0.1)
                    children = [int(tree.read(name)) for name in ("a.pid", "b.pid")]
                    if ending == "SIGTERM":
                        proc.terminate()
                    else:
                        proc.stdin.write(ANY_KEY)
                        proc.stdin.flush()
                    status = proc.wait(timeout=30)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    for stream in (proc.stdin, proc.stdout, proc.stderr):
                        stream.close()
                self.assertEqual(status, EX_TEMPFAIL if ending == "time-out" else 128 + 15)
                for child in children:
                    self.assertTrue(ended_soon(child), "process %d outlived the run" % child)


def ended_soon(pid, within=3.0):
    """True once pid is gone or a zombie waiting for its new parent."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


class ConfigurationThatCannotBeRight(unittest.TestCase):
    """A setting that cannot be right ends the run before the link is
    opened: one line naming the key, exit 78, nothing sent, the spool
    untouched. A mistyped option is a usage error."""

    MESSAGE = "marker\r\nTo: b@example.org\r\n\r\nbody\r\n"
    BREAKS = "holds a CR, LF or NUL byte, which cannot go into a line sent to the server"

    def run_with(self, lines, args=(), config_name="wattcp.cfg"):
        """A run with the case's lines in the configuration file config_name
        (none when None); the result gets the tree's real path as `where`."""
        with ScriptedPeer() as peer, Tree({"spool/M0001.OUT": self.MESSAGE}) as tree:
            # The case's lines come first: the first line with a key counts.
            body = list(lines) + ["$link=tcp:127.0.0.1:%d" % peer.port, "sockdelay=10", DOMAIN]
            if config_name is not None:
                tree.write(config_name, "".join(l + "\r\n" for l in body))
            result = run_spoolsend(tree.path, args=args, stdin=ANY_KEY)
            result.where = os.path.realpath(tree.path)
            self.assertEqual(peer.connections, 0, "the link must not be opened")
            self.assertEqual(tree.read("spool/M0001.OUT"), self.MESSAGE.encode())
        return result

    def test_settings_that_cannot_be_right(self):
        in_config = "Configuration error in wattcp.cfg: "
        cases = [
            (["HELO=pc{13}.example.org"], (), in_config + "HELO= " + self.BREAKS),
            (["popuser=jo{13}{10}RSET"], (), in_config + "popuser= " + self.BREAKS),
            ([], ("jo@example.org\rRSET",), "Configuration error: the sender on the command line " +
             self.BREAKS),
            (["$link=smtp.example.org"], (), in_config + "$link= 'smtp.example.org' is no known link "
             "(tcp:HOST:PORT, HOST:PORT, serial:DEVICE, exec:COMMAND)"),
            (["sockdelay=3600"], (), in_config + "sockdelay= value 3600 is out of the range "
             "-1800 to 1800 seconds"),
        ]
        for lines, args, line in cases:
            with self.subTest(lines=lines, args=args):
                result = self.run_with(lines, args)
                self.assertEqual(result.status, EX_CONFIG, result.text)
                self.assertEqual(result.text,
                                 line + "\nspoolsend: exit 78 (fix the configuration)\n")

    def test_a_missing_or_named_file_is_shown_as_typed(self):
        # No file where the run looks (a cron line without "cd"), or one
        # named on the command line in lower or mixed case: the row names it
        # as the user typed it, though the tail is upper-cased to open it.
        reads = " (spoolsend reads it from the directory it is run in)"
        cases = [
            ("no wattcp.cfg", [], (), None, "Configuration error: no configuration file "
             "wattcp.cfg in {where}" + reads),
            ("named, missing", [], ("Other.Cfg",), "wattcp.cfg", "Configuration error: no "
             "configuration file Other.Cfg in {where}" + reads),
            ("named in lower case", ["sockdelay=3600"], ("my.cfg",), "MY.CFG",
             "Configuration error in my.cfg: sockdelay= value 3600 is out of the range "
             "-1800 to 1800 seconds"),
        ]
        for name, lines, args, config_name, line in cases:
            with self.subTest(name):
                result = self.run_with(lines, args, config_name)
                self.assertEqual(result.status, EX_CONFIG, result.text)
                self.assertEqual(result.text, line.format(where=result.where) +
                                 "\nspoolsend: exit 78 (fix the configuration)\n")

    def test_unknown_option_is_a_usage_error(self):
        # "-q" is an option mistyped, not a configuration file named "-Q".
        for option in ("--BOGUS", "-q"):
            with self.subTest(option):
                result = self.run_with([], (option,))
                self.assertEqual(result.status, EX_USAGE)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(), "spoolsend: no such option: %s\n"
                                 "Usage: spoolsend [--quiet] [CONFIGFILE | SENDER@ADDRESS]\n"
                                 % option)


if __name__ == "__main__":
    unittest.main()
