"""The status line of the real program in a real terminal: tmux plays the
terminal (it answers the cursor-position query and keeps the screen), and
capture-pane shows its bottom row while the run waits on a slow server.
"""

import os
import re
import shutil
import subprocess
import time
import unittest

from harness import SPOOLSEND, ScriptedPeer, Tree, config

ROWS, COLUMNS = 24, 80
MESSAGE = "From: a@example.org\r\nTo: b@example.org\r\nSubject: hi\r\n\r\nbody\r\n"


def slow(reply, seconds):
    """A reply for the conversation sent after a pause."""
    def send(session):
        time.sleep(seconds)
        return session.send(reply.encode() + b"\r\n")
    return send


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class StatusLineInTmux(unittest.TestCase):
    def setUp(self):
        # A server of our own: other tmux sessions on the machine are no
        # business of this case, nor it of theirs.
        self.socket = "spoolsend-e2e-%d" % os.getpid()
        self.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, check=False)

    def start(self, cwd):
        """build/spoolsend in a tmux window of ROWS x COLUMNS; its exit status
        goes to a file, and the window stays until the case ends."""
        command = "%s; echo $? > exit-status; sleep 60" % SPOOLSEND
        started = self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-c", cwd,
                            command)
        self.assertEqual(started.returncode, 0, started.stderr)

    def bottom_row(self):
        rows = self.tmux("capture-pane", "-p").stdout.split("\n")
        rows = (rows + [""] * ROWS)[:ROWS]
        return rows[ROWS - 1].rstrip()

    def wait_for_bottom_row(self, pattern, timeout):
        """The bottom row once it matches pattern; the last one seen else."""
        deadline = time.monotonic() + timeout
        row = ""
        while time.monotonic() < deadline:
            row = self.bottom_row()
            if re.fullmatch(pattern, row):
                return row
            time.sleep(0.1)
        return row

    def exit_status(self, tree, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if tree.exists("exit-status"):
                text = tree.read("exit-status").decode().strip()
                if text:
                    return int(text)
            time.sleep(0.1)
        return None

    def test_bottom_row_shows_the_greeting_wait_and_the_item_while_the_server_is_slow(self):
        # The server waits 3 s before its greeting, and 3 s before it
        # accepts the message.
        peer = ScriptedPeer({"GREETING": slow("220 slow peer", 3), "DOT": slow("250 queued", 3)})
        with peer, Tree({"wattcp.cfg": config(peer.port, "statusline on"),
                         "spool/M0001.OUT": MESSAGE, "spool/M0002.OUT": MESSAGE}) as tree:
            self.start(tree.path)
            # Counting down from the time-out (10 s) once the wait has
            # lasted a second.
            row = self.wait_for_bottom_row(r"waiting for the greeting, \d+ s left", 5)
            self.assertRegex(row, r"^waiting for the greeting, [89] s left$")
            size = len(MESSAGE)
            row = self.wait_for_bottom_row(
                r"item 1 of 2: M0001\.OUT, \d+ of %d bytes \| waiting for the reply, \d+ s left"
                % size, 10)
            self.assertRegex(row, r"^item 1 of 2: M0001\.OUT, \d+ of %d bytes"
                                  r" \| waiting for the reply, [89] s left$" % size)
            self.assertEqual(self.exit_status(tree, 20), 0)
            # The way out blanks the row; the text above it stays.
            self.assertEqual(self.bottom_row(), "")
            self.assertEqual(len(peer.messages), 2)


if __name__ == "__main__":
    unittest.main()
