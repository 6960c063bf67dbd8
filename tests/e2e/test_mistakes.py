"""Mistakes that would otherwise pass without a word: a line of wattcp.cfg
that looks like one of spoolsend's keys but is not read (a misspelt "$"
key, a blank before "="), and addresses that $cc_ignore=1 leaves out. The
run names each one and goes on; --list shows the same."""

import os
import unittest

from harness import EX_OK, EX_UNAVAILABLE, ScriptedPeer, Tree, config, run_spoolsend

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



class CcLeftOut(unittest.TestCase):
    """Under the default $cc_ignore=1 only the first To field's addresses
    are offered: each item says how many Cc/Bcc addresses were left out,
    and one with no To address is passed over saying so."""

    FILES = {"spool/m0001.out": "me@example.org\r\nTo: ann@example.net\r\n"
                                "Cc: bob@example.net, cy@example.net\r\nBcc: dee@example.net\r\n"
                                "\r\nHello\r\n",
             "spool/m0002.out": "me@example.org\r\nCc: bob@example.net\r\n\r\nHello\r\n"}
    LEFT_OUT_1 = ("Leaving out 3 Cc/Bcc addresses of spool\\m0001.out: $cc_ignore=1 sends to the "
                  "first To field only")
    LEFT_OUT_2 = ("Leaving out 1 Cc/Bcc address of spool\\m0002.out: $cc_ignore=1 sends to the "
                  "first To field only")
    NO_TO = "no To address ($cc_ignore=1 leaves Cc and Bcc out)"

    def tree_for(self, port):
        tree = Tree({"wattcp.cfg": config(port, "popuser=me@example.org"), **self.FILES})
        self.addCleanup(tree.cleanup)
        return tree

    def test_the_run_says_what_it_left_out(self):
        with ScriptedPeer() as peer:
            tree = self.tree_for(peer.port)
            result = run_spoolsend(tree.path)
        self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
        rows = result.text.splitlines()
        self.assertIn(self.LEFT_OUT_1, rows)
        self.assertIn(self.LEFT_OUT_2, rows)
        self.assertIn("Passing over spool\\m0002.out: " + self.NO_TO, rows)
        self.assertEqual([c for c in peer.commands if c.startswith(b"RCPT")],
                         [b"RCPT TO:<ann@example.net>"])
        self.assertFalse(tree.exists("spool/m0001.out"))
        self.assertTrue(tree.exists("spool/m0002.out"))

    def test_the_listing_says_the_same(self):
        with ScriptedPeer() as peer:
            tree = self.tree_for(peer.port)
            result = run_spoolsend(tree.path, ["--list"])
        self.assertEqual(result.status, EX_OK, result.text)
        body = result.text.partition("\n\n")[2]
        self.assertIn("m0001.out  %d bytes  message\n"
                      "    left out: 3 Cc/Bcc addresses ($cc_ignore=1 sends to the first To field "
                      "only)\n"
                      "    MAIL FROM:<me@example.org>\n"
                      "    RCPT TO:<ann@example.net>\n" % len(self.FILES["spool/m0001.out"]), body)
        self.assertIn("m0002.out  %d bytes  message\n"
                      "    left out: 1 Cc/Bcc address ($cc_ignore=1 sends to the first To field "
                      "only)\n"
                      "    passed over: %s\n" % (len(self.FILES["spool/m0002.out"]), self.NO_TO),
                      body)

if __name__ == "__main__":
    unittest.main()
