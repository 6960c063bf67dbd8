"""The error screen of the real program, on a pseudo-terminal and piped.

On a pseudo-terminal a small screen model of our own plays the terminal
(it answers the cursor-position query); the rows, the countdown, a key that
ends it, the exit status and the terminal modes afterwards are checked.
Piped, the output must hold no escape byte, show the countdown readably and
stay small and cheap.
"""

import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import termios
import time
import unittest

from harness import (EX_SOFTWARE, EX_TEMPFAIL, SPOOLSEND, ScriptedPeer, Tree, closed_port,
                     run_spoolsend, run_with_open_input)

PROMPT = b"Press any key to continue ..."
ROWS, COLUMNS = 24, 80
# The last row of a plain screen after error 0.
EXIT_LINE = b"spoolsend: exit 70 (Error in program!)"
# A tree whose run ends with error 0 before it opens anything: a brace code
# above 255 in a value read at start-up.
ERROR_0_TREE = {"wattcp.cfg": "host={256}\r\n"}


class Screen:
    """Just enough of a VT terminal: text, CR, LF, bell, cursor moves,
    the scrolling region, saved cursor, visibility, erasing a row, a new
    size, and the answer to the cursor-position query (written back
    through `answer`)."""

    def __init__(self, answer, row=0, height=ROWS):
        self.height = height
        self.cells = [[" "] * COLUMNS for _ in range(height)]
        self.row, self.col = row, 0
        self.top, self.bottom = 0, height - 1
        self.saved = (0, 0)
        self.bell_rows = []
        self.cursor_visible = True
        self.region_set = False
        self.regions = []            # every region set, (top, bottom) 1-based
        self.colours = []            # every SGR parameter list, in order
        self.answer = answer
        self.pending = b""
        self.raw = b""

    def text(self, row):
        return "".join(self.cells[row]).rstrip()

    def rows(self):
        return [self.text(r) for r in range(self.height)]

    def resize(self, height):
        """A new number of rows, as when a terminal window is made taller
        or shorter: rows added or taken at the bottom, the region reset."""
        self.cells = (self.cells + [[" "] * COLUMNS for _ in range(height)])[:height]
        self.height = height
        self.top, self.bottom = 0, height - 1
        self.region_set = False
        self.row = min(self.row, height - 1)

    def _line_feed(self):
        if self.row == self.bottom:
            del self.cells[self.top]
            self.cells.insert(self.bottom, [" "] * COLUMNS)
        elif self.row < self.height - 1:
            self.row += 1

    def feed(self, data):
        self.raw += data
        data = self.pending + data
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1B:
                match = re.compile(rb"\x1b(\[([?0-9;]*)([A-Za-z])|7|8)").match(data, i)
                if match is None:
                    self.pending = data[i:]
                    return
                self._escape(match)
                i = match.end()
                continue
            if b == 0x0D:
                self.col = 0
            elif b == 0x0A:
                self._line_feed()
            elif b == 0x07:
                self.bell_rows.append(self.row)
            elif b >= 0x20:
                if self.col < COLUMNS:
                    self.cells[self.row][self.col] = chr(b)
                    self.col += 1
            i += 1

    def _escape(self, match):
        whole = match.group(1)
        if whole == b"7":
            self.saved = (self.row, self.col)
            return
        if whole == b"8":
            self.row, self.col = self.saved
            return
        params, final = match.group(2).decode(), match.group(3).decode()
        numbers = [int(p) for p in params.lstrip("?").split(";") if p]
        if final == "G":
            self.col = max(1, numbers[0] if numbers else 1) - 1
        elif final == "H":
            self.row = (numbers[0] if numbers else 1) - 1
            self.col = (numbers[1] if len(numbers) > 1 else 1) - 1
        elif final == "r":
            if numbers:
                self.top, self.bottom = numbers[0] - 1, numbers[1] - 1
                self.region_set = True
                self.regions.append((numbers[0], numbers[1]))
            else:
                self.top, self.bottom = 0, self.height - 1
                self.region_set = False
            self.row, self.col = 0, 0
        elif final == "K":
            mode = numbers[0] if numbers else 0
            start = self.col if mode == 0 else 0
            end = self.col + 1 if mode == 1 else COLUMNS
            self.cells[self.row][start:end] = [" "] * (end - start)
        elif final == "n" and numbers == [6]:
            self.answer(b"\x1b[%d;%dR" % (self.row + 1, self.col + 1))
        elif final in "hl" and params == "?25":
            self.cursor_visible = final == "h"
        elif final == "m":
            self.colours.append(numbers)


def stty_settings(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, check=True).stdout


class PtyRun:
    """build/spoolsend on the slave side of a pseudo-terminal that is its
    controlling terminal, with the screen model on the master side."""

    def __init__(self, cwd, start_row=4, rows=ROWS, stdin=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, COLUMNS, 0, 0))
        self.screen = Screen(lambda b: os.write(self.master, b), row=start_row)
        self.modes_before = termios.tcgetattr(self.slave)
        self.stty_before = stty_settings(self.slave)
        self.proc = subprocess.Popen(
            [SPOOLSEND], cwd=cwd, stdin=self.slave if stdin is None else stdin,
            stdout=self.slave, stderr=self.slave,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0))

    def pump(self, timeout):
        """Feeds the screen what arrives within timeout seconds."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:        # the slave side closed
                return False
            self.screen.feed(data)
            return bool(data)
        return False

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            self.pump(0.05)
        return predicate()

    def finish(self, timeout):
        """Waits for the end, draining the output; the exit status."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.pump(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            return None
        while self.pump(0.05):
            pass
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


def prompt_row(screen):
    for number, text in enumerate(screen.rows()):
        if text.startswith(PROMPT.decode()):
            return number
    return None


class ErrorScreenOnATerminal(unittest.TestCase):
    def test_error_0_at_start_up_shows_its_screen_and_a_key_ends_it(self):
        with Tree(ERROR_0_TREE) as tree:
            run = PtyRun(tree.path, start_row=4)
            try:
                shown = run.wait_for(
                    lambda: prompt_row(run.screen) is not None
                    and run.screen.text(prompt_row(run.screen)).endswith(" 10"), 5)
                self.assertTrue(shown, "\n".join(run.screen.rows()))
                screen = run.screen
                row = prompt_row(screen)
                # The bell's line, the message on the next row, then the
                # prompt with the countdown standing at column 30.
                self.assertEqual(screen.text(row - 1), "Error in program!")
                self.assertEqual(screen.bell_rows, [row - 2])
                self.assertEqual(screen.text(row - 2), "")
                self.assertEqual(screen.text(row), PROMPT.decode() + " 10")
                self.assertGreaterEqual(row - 3, 4, "output starts where the cursor stood")
                self.assertTrue(screen.cursor_visible)

                pressed = time.monotonic()
                os.write(run.master, b"x")
                status = run.finish(5)
                self.assertLess(time.monotonic() - pressed, 1.0, "a key ends the countdown at once")
                self.assertEqual(status, EX_SOFTWARE)
                self.assertEqual(screen.text(row), PROMPT.decode() + " 10")
                self.assertTrue(screen.cursor_visible)
                self.assertFalse(screen.region_set)

                self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
                self.assertEqual(stty_settings(run.slave), run.stty_before)
            finally:
                run.close()

    def test_status_line_window_and_colours_are_undone_at_the_end(self):
        # Colours and the window are set, the link cannot be opened (data
        # link error), and the end leaves no window and no colours behind.
        with Tree({"wattcp.cfg": "color 14,1\r\nstatusline on\r\n"
                                 "$link=tcp:127.0.0.1:%d\r\n" % closed_port()}) as tree:
            run = PtyRun(tree.path, start_row=6)
            try:
                self.assertTrue(run.wait_for(lambda: prompt_row(run.screen) is not None, 5),
                                "\n".join(run.screen.rows()))
                screen = run.screen
                row = prompt_row(screen)
                self.assertEqual(screen.text(row - 1), "Data Link Error!")
                self.assertEqual(screen.regions, [(1, ROWS - 1)])
                # Yellow (bright 3) on blue (ANSI 4): DOS 14 on 1.
                self.assertEqual(screen.colours[0], [93, 44])
                # The first row written is the one the cursor stood in.
                first = min(r for r, text in enumerate(screen.rows()) if text)
                self.assertEqual(first, 6)
                os.write(run.master, b" ")
                self.assertEqual(run.finish(5), EX_TEMPFAIL)
                self.assertFalse(screen.region_set)
                self.assertEqual(screen.colours[-1], [0])
                self.assertTrue(screen.cursor_visible)
                # Resetting the window did not throw the cursor to the top.
                self.assertEqual((screen.row, screen.col), (row + 1, 0))
                self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
            finally:
                run.close()

    def test_status_line_on_a_full_terminal_keeps_every_line(self):
        # The cursor starts on the bottom row, which the window leaves out:
        # the lines must scroll inside the window, not overwrite each other
        # on the bottom row.
        with Tree({"wattcp.cfg": "statusline on\r\n"
                                 "$link=tcp:127.0.0.1:%d\r\n" % closed_port()}) as tree:
            run = PtyRun(tree.path, start_row=ROWS - 1)
            try:
                self.assertTrue(run.wait_for(lambda: prompt_row(run.screen) is not None, 5),
                                "\n".join(run.screen.rows()))
                screen = run.screen
                row = prompt_row(screen)
                self.assertEqual(row, ROWS - 2, "\n".join(screen.rows()))
                self.assertEqual(screen.text(row - 1), "Data Link Error!")
                self.assertTrue(screen.text(row - 3).startswith("Cannot connect to"),
                                "\n".join(screen.rows()))
                os.write(run.master, b" ")
                self.assertEqual(run.finish(5), EX_TEMPFAIL)
            finally:
                run.close()

    def test_terminal_that_cannot_be_asked_keeps_the_cursor_row(self):
        # Keys from /dev/null: nobody answers the position query, so it is
        # not sent, and the output stays on the row where the cursor stood.
        # No key can come either, so the countdown does not wait.
        with Tree({"wattcp.cfg": "statusline on\r\n"
                                 "$link=tcp:127.0.0.1:%d\r\n" % closed_port()}) as tree:
            os.makedirs(os.path.join(tree.path, "spool"))   # no notice of a missing spool
            run = PtyRun(tree.path, start_row=9, stdin=subprocess.DEVNULL)
            try:
                self.assertEqual(run.finish(5), EX_TEMPFAIL)
                screen = run.screen
                self.assertNotIn(b"\x1b[6n", screen.raw)
                self.assertEqual(screen.regions, [(1, ROWS - 1)])
                first = min(r for r, text in enumerate(screen.rows()) if text)
                self.assertEqual(first, 9)
                self.assertEqual(prompt_row(screen), 12)
                self.assertFalse(screen.region_set)
                self.assertTrue(screen.cursor_visible)
            finally:
                run.close()

    def test_window_on_a_one_row_screen_is_error_0(self):
        with Tree({"wattcp.cfg": "statusline on\r\n"}) as tree:
            run = PtyRun(tree.path, rows=1)
            try:
                self.assertTrue(run.wait_for(lambda: PROMPT in run.screen.raw, 5))
                os.write(run.master, b" ")
                self.assertEqual(run.finish(5), EX_SOFTWARE)
                self.assertIn(b"cannot be set", run.screen.raw)
                self.assertIn(b"Error in program!", run.screen.raw)
            finally:
                run.close()

    def test_key_mode_is_on_while_it_waits(self):
        # No echo and no line buffering while the countdown runs: a typed key
        # reaches the program at once and does not appear on the screen.
        with Tree(ERROR_0_TREE) as tree:
            run = PtyRun(tree.path)
            try:
                self.assertTrue(run.wait_for(lambda: prompt_row(run.screen) is not None, 5))
                modes = termios.tcgetattr(run.slave)
                self.assertEqual(modes[3] & (termios.ICANON | termios.ECHO), 0)
                self.assertNotEqual(modes[3] & termios.ISIG, 0, "Ctrl-C still interrupts")
            finally:
                run.close()

    def test_ctrl_c_restores_the_terminal(self):
        with Tree(ERROR_0_TREE) as tree:
            run = PtyRun(tree.path)
            try:
                self.assertTrue(run.wait_for(lambda: prompt_row(run.screen) is not None, 5))
                os.write(run.master, b"\x03")
                status = run.finish(5)
                self.assertEqual(status, 128 + 2)
                self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
                self.assertTrue(run.screen.cursor_visible)
            finally:
                run.close()


# A job-control shell in small: runs the program in a process group of its
# own in the foreground, sends it into the background after argv[2] seconds
# (as Ctrl-Z and bg do), and exits with its status, or 99 if it stopped.
SEND_TO_BACKGROUND = r"""
import os, signal, sys, time
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.setpgid(0, 0)
    os.execv(sys.argv[1], [sys.argv[1]])
try:
    os.setpgid(pid, pid)
except PermissionError:
    pass   # the child has run the program already, in the group it set itself
os.tcsetpgrp(0, pid)
time.sleep(float(sys.argv[2]))
os.tcsetpgrp(0, os.getpgrp())
_, status = os.waitpid(pid, os.WUNTRACED)
if os.WIFSTOPPED(status):
    os.kill(pid, signal.SIGKILL)
    sys.exit(99)
sys.exit(os.waitstatus_to_exitcode(status))
"""


class RunSentToTheBackground(unittest.TestCase):
    def test_run_sent_to_the_background_ends_and_gives_the_terminal_back(self):
        def late_greeting(session):
            time.sleep(2.0)
            return session.send(b"220 late\r\n")

        with ScriptedPeer({"GREETING": late_greeting}) as peer, Tree(
                {"wattcp.cfg": "$link=tcp:127.0.0.1:%d\r\n" % peer.port}) as tree:
            os.makedirs(os.path.join(tree.path, "spool"))
            master, slave = os.openpty()
            modes_before = termios.tcgetattr(slave)
            proc = subprocess.Popen(
                ["/usr/bin/python3", "-c", SEND_TO_BACKGROUND, SPOOLSEND, "0.8"], cwd=tree.path,
                stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
            try:
                screen = Screen(lambda b: os.write(master, b))
                deadline = time.monotonic() + 20
                while proc.poll() is None and time.monotonic() < deadline:
                    if select.select([master], [], [], 0.05)[0]:
                        screen.feed(os.read(master, 65536))
                self.assertEqual(proc.poll(), 0, "stopped at the end (99) or failed:\n" +
                                 "\n".join(screen.rows()))
                self.assertIn(b"220 late", screen.raw)
                self.assertEqual(termios.tcgetattr(slave), modes_before)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                os.close(master)
                os.close(slave)


# A job-control shell in small for a run on its terminal: the program in a
# process group of its own in the foreground; each time it stops, the
# terminal goes back to the shell, "stopped N" (the signal) goes out on the
# control pipe, and one byte from the case continues it in the foreground
# (as fg does). Exits with the program's status.
JOB_CONTROL_SHELL = r"""
import os, signal, sys
program, from_case, to_case = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(program, [program])
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        sys.exit(os.waitstatus_to_exitcode(status))
    os.tcsetpgrp(0, os.getpgrp())
    os.write(to_case, b"stopped %d\n" % os.WSTOPSIG(status))
    os.read(from_case, 1)
    os.tcsetpgrp(0, pid)
    os.killpg(pid, signal.SIGCONT)
"""


class JobControlRun(PtyRun):
    """PtyRun under the job-control stand-in, which the case tells when to
    continue the stopped program."""

    def __init__(self, cwd, start_row=4):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.screen = Screen(lambda b: os.write(self.master, b), row=start_row)
        self.modes_before = termios.tcgetattr(self.slave)
        case_to_shell, self.to_shell = os.pipe()
        self.from_shell, shell_to_case = os.pipe()
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", "-c", JOB_CONTROL_SHELL, SPOOLSEND, str(case_to_shell),
             str(shell_to_case)], cwd=cwd, stdin=self.slave, stdout=self.slave, stderr=self.slave,
            start_new_session=True, pass_fds=(case_to_shell, shell_to_case),
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(case_to_shell)
        os.close(shell_to_case)

    def stopped(self, timeout):
        """The signal that stopped the program, None when it did not stop."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if select.select([self.from_shell], [], [], 0)[0]:
                return int(os.read(self.from_shell, 64).split()[1])
            self.pump(0.05)
        return None

    def close(self):
        super().close()
        os.close(self.to_shell)
        os.close(self.from_shell)


def key_mode(fd):
    return termios.tcgetattr(fd)[3] & (termios.ICANON | termios.ECHO) == 0


class JobControlOnATerminal(unittest.TestCase):
    CONFIG = ("color 14,1\r\nstatusline on\r\n$link=tcp:127.0.0.1:%d\r\n")

    def countdown_row(self, screen):
        row = prompt_row(screen)
        return row, screen.text(row) if row is not None else ""

    def test_ctrl_z_gives_the_shell_its_terminal_and_fg_sets_the_screen_up_again(self):
        # Stopped during the error screen's countdown, whose row is half
        # written: the row the prompt stands on must come back after fg.
        with Tree({"wattcp.cfg": self.CONFIG % closed_port()}) as tree:
            run = JobControlRun(tree.path)
            try:
                screen = run.screen
                self.assertTrue(run.wait_for(lambda: prompt_row(screen) is not None
                                             and key_mode(run.slave), 5), "\n".join(screen.rows()))
                os.write(run.master, b"\x1a")                       # Ctrl-Z
                self.assertEqual(run.stopped(5), signal.SIGTSTP, "\n".join(screen.rows()))
                while run.pump(0.1):
                    pass
                # While stopped, the shell has its terminal as it lent it.
                self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
                self.assertFalse(screen.region_set)
                self.assertEqual(screen.colours[-1], [0])
                self.assertTrue(screen.cursor_visible)
                self.assertEqual(screen.col, 0, "the prompt starts a row of its own")
                # The shell fills the screen, the bottom row included, and
                # leaves the cursor on row 6 after "fg".
                os.write(run.slave, b"$ ls\nfile\n" * 15 + b"$ ls\nfile\x1b[5;1H$ fg\n")
                run.pump(0.2)
                self.assertEqual(screen.text(ROWS - 1), "file")
                regions, colours = len(screen.regions), len(screen.colours)
                os.write(run.to_shell, b"c")
                self.assertTrue(run.wait_for(lambda: len(screen.regions) > regions
                                             and screen.text(5).startswith(PROMPT.decode()), 5),
                                "\n".join(screen.rows()))
                self.assertEqual(screen.regions[-1], (1, ROWS - 1))
                self.assertEqual(screen.colours[-1], [93, 44])
                self.assertGreater(len(screen.colours), colours)
                self.assertEqual(screen.text(ROWS - 1), "", "the status line is blank again")
                self.assertEqual(screen.row, 5)
                self.assertTrue(key_mode(run.slave))
                os.write(run.master, b" ")
                self.assertEqual(run.finish(5), EX_TEMPFAIL)
                self.assertEqual(termios.tcgetattr(run.slave), run.modes_before)
                self.assertFalse(screen.region_set)
            finally:
                run.close()

    def test_new_window_size_keeps_window_and_status_line_inside_it(self):
        with Tree({"wattcp.cfg": self.CONFIG % closed_port()}) as tree:
            run = JobControlRun(tree.path, start_row=20)
            try:
                screen = run.screen
                self.assertTrue(run.wait_for(lambda: prompt_row(screen) is not None
                                             and key_mode(run.slave), 5), "\n".join(screen.rows()))
                self.assertEqual(screen.regions, [(1, ROWS - 1)])
                # Taller: the window grows to the row above the new bottom.
                screen.resize(30)
                fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, COLUMNS, 0, 0))
                self.assertTrue(run.wait_for(lambda: screen.regions[-1] == (1, 29), 5),
                                screen.regions)
                # Shorter, with the cursor cut off onto the new bottom row:
                # the row goes up into the window, which ends above it.
                row = prompt_row(screen)
                screen.resize(row + 1)
                fcntl.ioctl(run.slave, termios.TIOCSWINSZ,
                            struct.pack("HHHH", row + 1, COLUMNS, 0, 0))
                self.assertTrue(run.wait_for(lambda: screen.regions[-1] == (1, row), 5),
                                screen.regions)
                self.assertEqual(prompt_row(screen), row - 1, "\n".join(screen.rows()))
                self.assertEqual(screen.row, row - 1)
                self.assertEqual(screen.text(row), "")
                os.write(run.master, b" ")
                self.assertEqual(run.finish(5), EX_TEMPFAIL)
            finally:
                run.close()


class ErrorScreenPiped(unittest.TestCase):
    def test_countdown_without_a_key_is_plain_small_and_cheap(self):
        # Keys from a pipe that stays open: a key may still come, so the
        # countdown runs its ten seconds.
        with Tree(ERROR_0_TREE) as tree:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            result = run_with_open_input(tree.path)   # the screen is small: no pipe fills up
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        stdout, elapsed = result.stdout, result.elapsed
        self.assertEqual(result.status, EX_SOFTWARE)
        self.assertNotIn(b"\x1b", stdout)
        self.assertLess(len(stdout), 4096)
        self.assertLess(cpu, 0.1)
        self.assertGreater(elapsed, 9.0)
        self.assertLess(elapsed, 12.0)
        lines = stdout.split(b"\n")
        bell = lines.index(b"\a")
        self.assertEqual(lines[bell + 1], b"Error in program!")
        # Each redraw: a carriage return and the row up to column 30, then
        # the value; the last one is 0 and the row ends before the exit.
        redraws = lines[bell + 2].split(b"\r")
        self.assertEqual(redraws[0], PROMPT)
        values = []
        for redraw in redraws[1:]:
            self.assertTrue(redraw.startswith(PROMPT), redraw)
            values.append(int(redraw[len(PROMPT):]))
        # One redraw a second (a loaded machine may skip one), never twice
        # the same value, 10 or 11 first, 0 last.
        self.assertEqual(values[-1], 0)
        self.assertEqual(values, sorted(set(values), reverse=True))
        self.assertGreaterEqual(len(values), 9)
        self.assertIn(values[0], (10, 11))
        self.assertEqual(lines[bell + 3:], [EXIT_LINE, b""])

    def test_waiting_key_or_no_more_keys_ends_it_after_the_first_value(self):
        # A key waiting, /dev/null and a pipe already closed: the first value
        # is shown and the run ends, far from the countdown's ten seconds.
        for name, stdin in (("key", b"x"), ("/dev/null", None), ("closed pipe", b"")):
            with self.subTest(stdin=name), Tree(ERROR_0_TREE) as tree:
                result = run_spoolsend(tree.path, stdin=stdin, timeout=30)
                self.assertEqual(result.status, EX_SOFTWARE)
                self.assertLess(result.elapsed, 5.0)
                self.assertRegex(result.stdout, rb"\r" + re.escape(PROMPT) + rb" 1[01] \n"
                                 + re.escape(EXIT_LINE) + rb"\n$")


if __name__ == "__main__":
    unittest.main()
