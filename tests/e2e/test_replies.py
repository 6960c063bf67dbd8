"""How replies are judged, end to end against a server whose reply to one
step is the case's: the exact wire, the screen lines, the spool files left
and the exit status. A reply is a code of three digits followed by a blank,
a hyphen or the end of the line; 251 counts as 250; a 4xx that ends the run
asks for a later try (75), a 5xx or a malformed reply does not (76); a
whole reply has to arrive within the receive time-out."""

import os
import time
import unittest

from harness import Conversation, RawPeer, Tree, run_spoolsend

MESSAGE = "marker\r\nFrom: a@example.org\r\nTo: b@example.org\r\n\r\nbody\r\n"


def endless_continuation(session):
    """A reply that never ends: a continuation line once a second, each one
    well within the time-out."""
    while not session.peer._stop:
        if not session.send("250-still thinking\r\n"):
            return False
        time.sleep(1.0)
    return False


class ReplyCase(unittest.TestCase):
    def run_conversation(self, conversation, cfg=(), files=None):
        """One run against the conversation, HELO off unless cfg says; the
        key in stdin ends the error screen's countdown."""
        files = {"spool/M0001.OUT": MESSAGE} if files is None else files
        with RawPeer(conversation) as peer, Tree(files) as tree:
            lines = ["$link=tcp:127.0.0.1:%d" % peer.port, *cfg, "sockdelay=10", "HELO=off"]
            tree.write("wattcp.cfg", "".join(line + "\r\n" for line in lines))
            os.makedirs(os.path.join(tree.path, "spool"), exist_ok=True)
            result = run_spoolsend(tree.path, stdin=b"x", timeout=60)
            left = tree.listdir("spool")
        return result, left, peer


class WholeReplyTimeOutTest(ReplyCase):
    def test_endless_continuation_lines_end_within_the_time_out(self):
        conversation = Conversation({"RSET": endless_continuation})
        result, left, peer = self.run_conversation(conversation, ("sockdelay=2",))
        self.assertEqual(result.status, 75, result.text)
        self.assertEqual(conversation.commands, [b"RSET"])
        self.assertIn("no complete reply from 127.0.0.1:%d within 2 s\n" % peer.port, result.text)
        self.assertIn("Data Link Error!", result.text)
        self.assertEqual(left, ["M0001.OUT"])


if __name__ == "__main__":
    unittest.main()
