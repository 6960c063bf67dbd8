"""Runs that share a spool and a queue: a second run started while one
works exits 75 and touches nothing."""

import os
import re
import time
import unittest

from harness import Conversation, RawPeer, Tree, config, run_spoolsend, start_spoolsend
from test_news import ROOT, news_tree

ANOTHER_RUN = re.compile(r"^Another spoolsend run is working on (\S+) - try again later$")


def finish(proc, timeout=60):
    """The output of a run started with its standard input closed, once it
    has ended."""
    out = proc.stdout.read()
    proc.stderr.read()
    proc.stdout.close()
    proc.stderr.close()
    proc.wait(timeout=timeout)
    return out.decode("latin-1")


def slow_willing(pause):
    """A willing server that takes `pause` seconds over each reply to RSET,
    which opens every transaction."""
    def reset(session):
        time.sleep(pause)
        return session.send(b"250 ok\r\n")
    return Conversation({"RSET": reset})


def plain_message(number):
    return "marker\r\nTo: ann@example.net\r\nSubject: item %d\r\n\r\nbody %d\r\n" % (number, number)


def subjects(messages):
    """The subjects of messages as Conversation keeps them (lines joined by
    LF)."""
    return sorted(re.search(rb"\nSubject: ([^\r\n]+)", b"\n" + m).group(1).decode()
                  for m in messages)


class OneRunAtATimeTest(unittest.TestCase):
    """Two runs started 0.1 s apart against a slow peer: every item is
    accepted once, by the first; the second opens no link, exits 75 and
    leaves every file as it was."""

    def run_two(self, tree, peer):
        first = start_spoolsend(tree.path)
        first.stdin.close()
        time.sleep(0.1)
        second = run_spoolsend(tree.path, timeout=30)
        text = finish(first)
        return first.returncode, text, second

    def test_second_run_exits_75_and_sends_nothing(self):
        cases = {
            "plain spool": ("spool\\", lambda tree, port: self.plain_tree(tree, port)),
            "KA9Q queue and gateway": (os.path.join("", ROOT) + "\\mqueue\\",
                                       lambda tree, port: self.queue_tree(tree, port)),
        }
        for name, (directory, make) in cases.items():
            with self.subTest(name), RawPeer(slow_willing(0.15)) as peer, Tree() as tree:
                conversation = peer.handler
                want = make(tree, peer.port)
                status, text, second = self.run_two(tree, peer)
                self.assertEqual(status, 0, text)
                self.assertEqual(second.status, 75, second.text)
                # The one line, then the exit line every plain screen ends with.
                lines = second.text.splitlines()
                self.assertEqual(len(lines), 2, second.text)
                self.assertEqual(lines[1], "spoolsend: exit 75 (spool in use, nothing done)")
                match = ANOTHER_RUN.match(lines[0])
                self.assertIsNotNone(match, lines[0])
                self.assertTrue(match.group(1).endswith(directory), lines[0])
                self.assertEqual(peer.connections, 1)
                self.assertEqual(subjects(conversation.accepted), want)

    def plain_tree(self, tree, port):
        tree.write("wattcp.cfg", config(port, "popuser=jo@example.org"))
        for number in range(1, 6):
            tree.write("spool/M%04d.OUT" % number, plain_message(number))
        return sorted("item %d" % n for n in range(1, 6))

    def queue_tree(self, tree, port):
        news_tree(tree, port, {"club": ("0\r\n", range(1, 6))})
        return sorted("club %d" % n for n in range(1, 6))


if __name__ == "__main__":
    unittest.main()
