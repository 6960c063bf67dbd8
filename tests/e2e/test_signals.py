"""Signals from outside the run: a run stopped (SIGSTOP, as Ctrl-Z or a
debugger does) while it waits for the reply to "." and continued long after
the receive time-out still takes the server's answer, so the message goes
once and the item is deleted; a run ended by SIGTERM takes every process of
its exec: link with it, even one that ignores SIGTERM; a signal that comes
while the run is ending leaves the status its exit line shows."""

import os
import signal
import subprocess
import threading
import time
import unittest

import harness
from harness import ScriptedPeer, Tree, config

EXIT_OK = 0
MESSAGE = b"marker\r\nTo: b@example.org\r\n\r\nbody\r\n"
SOCKDELAY = 1
# Longer than the receive time-out by a wide margin.
STOPPED_FOR = 3 * SOCKDELAY


def process_state(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def wait_until_stopped(pid, within=10.0):
    """Returns once pid is stopped, so that what follows happens during the
    stop; raises when it does not stop in time."""
    deadline = time.monotonic() + within
    while process_state(pid) != "T":
        if time.monotonic() > deadline:
            raise AssertionError("process %d did not stop" % pid)
        time.sleep(0.01)


class StoppedWhileWaitingForTheReply(unittest.TestCase):
    """The peer stops the run as soon as "." has arrived and continues it
    after STOPPED_FOR seconds; its 250 either waits in the socket through
    the stop or comes just after it."""

    def run_stopped(self, stop_signal, reply_during_stop):
        run = {}
        # The run can send "." before Popen has returned its pid here.
        started = threading.Event()

        def stop_then_reply(session):
            if not started.wait(30):
                raise AssertionError("the run's pid never came")
            os.kill(run["pid"], stop_signal)
            wait_until_stopped(run["pid"])
            if reply_during_stop:
                session.send("250 queued\r\n")
            time.sleep(STOPPED_FOR)
            os.kill(run["pid"], signal.SIGCONT)
            if not reply_during_stop:
                time.sleep(0.2)
                session.send("250 queued\r\n")
            return True

        with ScriptedPeer({"DOT": stop_then_reply}) as peer, Tree({
                "wattcp.cfg": config(peer.port).replace("sockdelay=10",
                                                        "sockdelay=%d" % SOCKDELAY),
                "spool/M0001.OUT": MESSAGE}) as tree:
            # A process group of its own in this session, which SIGTSTP
            # stops: the group of the tests may be orphaned, where it would
            # not.
            proc = subprocess.Popen([harness.SPOOLSEND], cwd=tree.path,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, process_group=0)
            run["pid"] = proc.pid
            started.set()
            try:
                stdout, _ = proc.communicate(timeout=60)
            finally:
                if proc.poll() is None:
                    os.kill(proc.pid, signal.SIGCONT)
                    proc.kill()
                    proc.wait()
            left = tree.listdir("spool")
        return proc.returncode, stdout.decode("latin-1"), left, peer

    def test_reply_is_taken_after_the_stop(self):
        # SIGSTOP stops the run at once; SIGTSTP (Ctrl-Z) through the run's
        # handler, which gives the terminal back first.
        cases = [(stop, during) for stop in (signal.SIGSTOP, signal.SIGTSTP)
                 for during in (True, False)]
        for stop_signal, reply_during_stop in cases:
            with self.subTest(signal=stop_signal.name, reply_during_stop=reply_during_stop):
                status, text, left, peer = self.run_stopped(stop_signal, reply_during_stop)
                self.assertEqual(peer.errors, [])
                self.assertEqual(status, EXIT_OK, text)
                self.assertNotIn("Data Link Error!", text)
                self.assertEqual(left, [])
                self.assertEqual(len(peer.messages), 1)
                self.assertEqual(peer.commands.count(b"QUIT"), 1, peer.commands)


def group_members(pgid):
    """The processes of a group that still run (zombies waiting for their
    new parent to reap them are no longer running)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            members.append(int(entry))
    return members


class EndedBySignalWithAnExecLink(unittest.TestCase):
    """The link command ignores SIGTERM, and so does the process it leaves
    in the background (an ignored signal stays ignored across fork and
    exec). It never speaks, so the run waits for the greeting when the
    signal comes."""

    LINK = ("$link=exec:trap '' TERM; sleep 60 & echo $$ >child.pid; wait\r\n"
            "sockdelay=10\r\n")

    def test_nothing_of_the_link_outlives_the_run(self):
        for ending in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=ending.name), Tree({"wattcp.cfg": self.LINK}) as tree:
                os.makedirs(os.path.join(tree.path, "spool"))
                proc = harness.start_spoolsend(tree.path)
                group = None
                try:
                    deadline = time.monotonic() + 10
                    while not tree.exists("child.pid") and time.monotonic() < deadline:
                        time.sleep(0.05)
                    time.sleep(0.2)   # the shell has put its trap and its child in place
                    group = int(tree.read("child.pid"))
                    self.assertEqual(len(group_members(group)), 2)
                    proc.send_signal(ending)
                    started = time.monotonic()
                    status = proc.wait(timeout=30)
                    ended_after = time.monotonic() - started
                    # What the run did was done before it ended; a moment
                    # for the kernel to take the killed ones down.
                    deadline = time.monotonic() + 2
                    while group_members(group) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    left = group_members(group)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    for stream in (proc.stdin, proc.stdout, proc.stderr):
                        stream.close()
                    if group is not None:
                        for pid in group_members(group):   # what a faulty run left
                            os.kill(pid, signal.SIGKILL)
                self.assertEqual(status, 128 + ending)
                self.assertEqual(left, [])
                self.assertLess(ended_after, 5)


class SignalAfterTheExitLine(unittest.TestCase):
    """A signal that comes while the run is ending (its exit line shown, its
    link being closed) waits: the run ends with the status its exit line
    shows, and its handlers never meet a terminal being destroyed. The link
    command never speaks, so the run ends with a data link error; once its
    input is closed it says so in a file, and it ignores SIGTERM, so the
    run's end waits about two seconds for it before killing it."""

    LINK = ("$link=exec:trap '' TERM; echo $$ >link.pid; cat >/dev/null; echo >closed; "
            "sleep 60\r\n"
            "sockdelay=1\r\n")

    def test_status_is_the_one_the_exit_line_shows(self):
        # SIGTSTP too: its handler gives the terminal back, as the ending
        # ones restore it.
        for late in (signal.SIGTERM, signal.SIGTSTP):
            with self.subTest(signal=late.name), Tree({"wattcp.cfg": self.LINK}) as tree:
                os.makedirs(os.path.join(tree.path, "spool"))
                # A process group of its own, which SIGTSTP would stop.
                proc = subprocess.Popen([harness.SPOOLSEND], cwd=tree.path,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, process_group=0)
                group = None
                try:
                    deadline = time.monotonic() + 30
                    while not tree.exists("closed") and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertTrue(tree.exists("closed"), "the link was never closed")
                    group = int(tree.read("link.pid"))
                    proc.send_signal(late)
                    stdout, _ = proc.communicate(timeout=20)
                    deadline = time.monotonic() + 2
                    while group_members(group) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    left = group_members(group)
                finally:
                    if proc.poll() is None:
                        os.kill(proc.pid, signal.SIGCONT)
                        proc.kill()
                        proc.wait()
                    if group is not None:
                        for pid in group_members(group):
                            os.kill(pid, signal.SIGKILL)
                text = stdout.decode("latin-1")
                self.assertTrue(text.endswith("spoolsend: exit 75 (Data Link Error!)\n"), text)
                self.assertEqual(proc.returncode, harness.EX_TEMPFAIL, text)
                self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
