"""Mistakes that would otherwise pass without a word: a line of wattcp.cfg
that looks like one of spoolsend's keys but is not read (a misspelt "$"
key, a blank before "="), and addresses that $cc_ignore=1 leaves out. The
run names each one and goes on; --list shows the same."""

import os
import unittest

from harness import EX_OK, ScriptedPeer, Tree, run_spoolsend

MESSAGE = "me@example.org\r\nFrom: me@example.org\r\nTo: ann@example.net\r\n\r\nHello\r\n"


class KeyLineWarnings(unittest.TestCase):
    # Lines 1 and 2 would each send the mail elsewhere if they were read;
    # they are not, and line 4 is the link the run takes.
    CONFIG = ("$lnik=tcp:127.0.0.1:1\r\n"
              "$link = tcp:127.0.0.1:1\r\n"
              "my_ip = bootp\r\n"
              "$link=tcp:127.0.0.1:%d\r\n"
              "sockdelay=10\r\n")
    ROWS = ["Warning in wattcp.cfg, line 1: $lnik is no key of spoolsend; the line is ignored",
            "Warning in wattcp.cfg, line 2: $link has a blank before \"=\"; the line is ignored "
            "(write $link= at the start of the line)"]

    def tree_for(self, port):
        tree = Tree({"wattcp.cfg": self.CONFIG % port, "spool/m0001.out": MESSAGE})
        self.addCleanup(tree.cleanup)
        return tree

    def test_the_run_names_each_line_and_goes_on(self):
        with ScriptedPeer() as peer:
            tree = self.tree_for(peer.port)
            result = run_spoolsend(tree.path)
        self.assertEqual(result.status, EX_OK, result.text)
        rows = result.text.splitlines()
        # The DOS TCP/IP package's own line (my_ip = bootp) gets no row.
        self.assertEqual(rows[:2], self.ROWS)
        self.assertEqual(len(peer.messages), 1)
        self.assertFalse(tree.exists("spool/m0001.out"))

    def test_the_listing_shows_them_above_its_head(self):
        with ScriptedPeer() as peer:
            tree = self.tree_for(peer.port)
            result = run_spoolsend(tree.path, ["--list"])
        self.assertEqual(result.status, EX_OK, result.text)
        rows = result.text.splitlines()
        self.assertEqual(rows[:2], self.ROWS)
        self.assertEqual(rows[2], "link            tcp:127.0.0.1:%d" % peer.port)
        self.assertEqual(peer.commands, [])


if __name__ == "__main__":
    unittest.main()
