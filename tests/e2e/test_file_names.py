"""File names found in the spool are text from outside: a host file named
"m" ESC "[2J.out" matches m????.out, and every line that names an item
(Sending:, the progress line, Deleting:, not sent, passed over, the
listing) must show its ESC as ^[ on a terminal, never hand it the
sequence."""

import unittest

from harness import EX_OK, EX_UNAVAILABLE, Conversation, RawPeer, Tree, closed_port, run_spoolsend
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


if __name__ == "__main__":
    unittest.main()
