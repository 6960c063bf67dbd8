"""File names found in the spool are text from outside: a host file named
"m" ESC "[2J.out" matches m????.out, and every line that names an item
(Sending:, the progress line, Deleting:, not sent, passed over, the
listing) must show its ESC as ^[ on a terminal, never hand it the
sequence."""

import os
import unittest

from harness import (EX_OK, EX_UNAVAILABLE, Conversation, RawPeer, ScriptedPeer, Tree, closed_port,
                     run_spoolsend)
from test_error_screen import PtyRun

MESSAGE = "marker\r\nFrom: a@example.org\r\nTo: b@example.org\r\n\r\nbody\r\n"
NO_RECIPIENT = "marker\r\nFrom: a@example.org\r\n\r\nbody\r\n"
# One name per line kind, each a sequence a terminal would act on.
CLEARS = "m\x1b[2J.out"       # clears the screen
BLINKS = "m\x1b[5m.out"       # makes the text blink
HIDES = "m\x1b[8m.out"        # hides the text after it


def shown(name):
    return name.replace("\x1b", "^[")


class FileNamesOnATerminal(unittest.TestCase):
    def run_on_pty(self, conversation, files):
        with RawPeer(conversation) as peer, Tree(dict(files, **{
                "wattcp.cfg": "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port})) as tree:
            run = PtyRun(tree.path)
            try:
                status = run.finish(20)
            finally:
                run.close()
        return status, run.screen

    def test_every_line_that_names_an_item_shows_it_printable(self):
        cases = [
            ("delivered, an empty item and one without recipient", Conversation(),
             {"spool/" + CLEARS: MESSAGE, "spool/" + BLINKS: "", "spool/" + HIDES: NO_RECIPIENT},
             EX_UNAVAILABLE, ["Sending: " + shown(CLEARS),
                  "... now sending spool\\" + shown(CLEARS),
                  "Deleting:     " + shown(CLEARS),
                  "Passing over empty spool file spool\\" + shown(BLINKS),
                  "Passing over spool\\" + shown(HIDES) + ": no recipient in its header"]),
            ("refused", Conversation({"RCPT": "550 no such user"}), {"spool/" + CLEARS: MESSAGE},
             EX_UNAVAILABLE, ["!! MAIL NOT SENT !! Edit or delete spool\\ manually" + shown(CLEARS)]),
        ]
        for name, conversation, files, status, rows in cases:
            with self.subTest(name):
                got, screen = self.run_on_pty(conversation, files)
                self.assertEqual(got, status, "\n".join(screen.rows()))
                for sequence in (b"\x1b[2J", b"\x1b[5m", b"\x1b[8m"):
                    self.assertNotIn(sequence, screen.raw)
                shown_rows = screen.rows()
                for row in rows:
                    self.assertTrue(any(row in r for r in shown_rows),
                                    "%r not on the screen:\n%s" % (row, "\n".join(shown_rows)))

    def test_the_listing_shows_each_name_printable(self):
        files = {"spool/" + CLEARS: MESSAGE, "spool/" + BLINKS: "", "spool/" + HIDES: NO_RECIPIENT,
                 "wattcp.cfg": "$link=tcp:127.0.0.1:%d\r\n" % closed_port()}
        with Tree(files) as tree:
            result = run_spoolsend(tree.path, ["--list"], stdin=None)
        self.assertEqual(result.status, EX_OK, result.text)
        for sequence in (b"\x1b[2J", b"\x1b[5m", b"\x1b[8m"):
            self.assertNotIn(sequence, result.stdout)
        for name in (CLEARS, BLINKS, HIDES):
            self.assertIn(shown(name).encode(), result.stdout)


class BackslashNames(unittest.TestCase):
    """A host name holding a backslash matches the pattern, but built into a
    path ("spool\\m\\a.out") it names another file, spool/m/a.out. That
    file is neither sent, locked nor deleted; the odd one is passed over
    with a notice, in the run and in the listing."""

    OTHER = "marker\r\nFrom: a@example.org\r\nTo: c@example.org\r\nSubject: other\r\n\r\nx\r\n"
    ODD = "marker\r\nFrom: a@example.org\r\nTo: b@example.org\r\nSubject: odd\r\n\r\ny\r\n"

    def plain(self, tree, port):
        tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % port)
        tree.write("spool/m\\a.out", self.ODD)
        tree.write("spool/m/a.out", self.OTHER)
        return "spool\\m\\a.out", ["spool/m\\a.out", "spool/m/a.out"]

    def queue(self, tree, port):
        nos = os.path.join(tree.path, "nos")
        tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\nka9q=%s\r\n"
                   % (port, nos))
        envelope = "x@example.org\r\na@example.org\r\nc@example.org\r\n"
        # The odd job has a .txt only, the other a .wrk only: a lone .wrk
        # is what the run clears as a leftover, and must stay.
        tree.write("nos/mqueue/1\\2.txt", self.ODD)
        tree.write("nos/mqueue/1/2.txt", self.OTHER)
        tree.write("nos/mqueue/1/2.wrk", envelope)
        tree.write("nos/mqueue/1\\4.wrk", envelope)
        tree.write("nos/mqueue/1/4.wrk", envelope)
        return (nos + "/mqueue/1\\2.txt",
                ["nos/mqueue/1\\2.txt", "nos/mqueue/1\\4.wrk", "nos/mqueue/1/2.txt",
                 "nos/mqueue/1/2.wrk", "nos/mqueue/1/4.wrk"])

    def test_a_backslash_name_is_passed_over_and_touches_no_other_file(self):
        for layout in (self.plain, self.queue):
            with self.subTest(layout.__name__), ScriptedPeer() as peer, Tree() as tree:
                shown_path, files = layout(tree, peer.port)
                before = {name: tree.read(name) for name in files}
                notice = ("Passing over %s: its name holds a \"\\\", which would name another "
                          "file\n" % shown_path)
                listing = run_spoolsend(tree.path, ["--list"], stdin=None)
                self.assertEqual(listing.status, EX_OK, listing.text)
                self.assertIn("passed over: its name holds a", listing.text)
                result = run_spoolsend(tree.path, stdin=b"x", timeout=20)
                self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                self.assertIn(notice, result.text)
                self.assertNotIn(b"DATA", peer.received)
                self.assertEqual({name: tree.read(name) for name in files}, before)
                for directory in {os.path.dirname(name) for name in files}:
                    self.assertFalse([n for n in tree.listdir(directory) if n.endswith(".lck")])


if __name__ == "__main__":
    unittest.main()
