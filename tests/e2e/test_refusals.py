"""Refusals by stage and class, end to end against a scripted peer that
refuses one step of the first of two items: the exit status, the items
left in the spool, the screen rows, and whether the run goes on to deliver
the second item. A 5xx refuses the item alone (69), a 4xx defers it alone
(75 when nothing was refused), a 421 ends the run (75); after a refusal the
next item starts with its own RSET."""

import os
import unittest

from harness import EX_TEMPFAIL, EX_UNAVAILABLE, ScriptedPeer, Tree, config, run_spoolsend

FIRST = "\r\n".join(["marker", "From: first@example.org", "To: first@example.net",
                     "Subject: one", "", "first body", ""])
SECOND = "\r\n".join(["marker", "From: second@example.org", "To: second@example.net",
                      "Subject: two", "", "second body", ""])
# A session script whose sender and data block stand where the message's do.
SCRIPT = "\r\n".join(["HELO client.example", "MAIL FROM:<script@example.org>",
                      "RCPT TO:<first@example.net>", "DATA", "script body", ".", "QUIT", ""])
SECOND_BODY = b"From: second@example.org\r\nTo: second@example.net\r\nSubject: two\r\n\r\nsecond body\r\n"
NOT_SENT = "\a!! MAIL NOT SENT !! Edit or delete spool\\ manually"
DEFERRED = "Deferred spool\\%s: the server asks for a later try (%s)"
ERROR_3 = ["\a", "Unexpected Server response!"]

# Each stage: what the first item is, and the peer's replies that put the
# refusal in that stage of the first item alone (a list is given in turn).
STAGES = {
    "MAIL": (FIRST, lambda reply: {"MAIL FROM:<first": reply}),
    "RCPT": (FIRST, lambda reply: {"RCPT TO:<first": reply}),
    "DATA": (FIRST, lambda reply: {"DATA": [reply, "354 go ahead"]}),
    ".": (FIRST, lambda reply: {"DOT": [reply, "250 queued"]}),
    "script command": (SCRIPT, lambda reply: {"MAIL FROM:<script": reply}),
    "script data block": (SCRIPT, lambda reply: {"DOT": [reply, "250 queued"]}),
}
CLASSES = {
    "4xx": ["450 4.2.0 greylisted, try again", "451 4.3.0 local error", "452 4.2.2 mailbox full"],
    "5xx": ["550 5.1.1 no such user", "553 5.1.8 sender refused", "554 5.7.1 rejected"],
    "421": ["421 4.3.2 closing"],
}


class TwoItemsCase(unittest.TestCase):
    def run_two_items(self, first, replies):
        """The first item, then SECOND, in the order the search meets them;
        returns the result, the names in that order, the spool left and
        the peer."""
        with ScriptedPeer(replies, linger=True) as peer, Tree() as tree:
            names = ["M0001.OUT", "M0002.OUT"]
            for name in names:
                tree.write("spool/" + name, "")
            order = [n for n in os.listdir(os.path.join(tree.path, "spool")) if n in names]
            tree.write("spool/" + order[0], first)
            tree.write("spool/" + order[1], SECOND)
            tree.write("wattcp.cfg", config(peer.port, "HELO=test.example", "sockdelay=10"))
            result = run_spoolsend(tree.path, stdin=b"", timeout=60)
            left = tree.listdir("spool")
        return result, order, left, peer


class RefusalTableTest(TwoItemsCase):
    def test_each_stage_and_class(self):
        for stage, (first, bend) in STAGES.items():
            for klass, replies in CLASSES.items():
                for reply in replies:
                    with self.subTest(stage=stage, reply=reply):
                        self.check_case(stage, klass, reply, first, bend(reply))

    def check_case(self, stage, klass, reply, first, replies):
        result, (refused, second), left, peer = self.run_two_items(first, replies)
        shown = result.text.split("\n")
        # What follows the refusing reply: a script's data block shows the
        # end state of its file first, unless the reply ended the run.
        going_on = klass != "421"
        rows = [reply] + ([" 0 "] if stage == "script data block" and going_on else [])
        if klass == "421":
            rows += [NOT_SENT + refused] + ERROR_3
        elif klass == "4xx":
            rows += [DEFERRED % (refused, reply), "Sending: " + second]
        else:
            rows += [NOT_SENT + refused, "Sending: " + second]
        at = shown.index(rows[0]) if rows[0] in shown else -1
        self.assertEqual(shown[at:at + len(rows)], rows, result.text)
        if klass == "421":
            self.assertEqual(result.status, EX_TEMPFAIL, result.text)
            self.assertEqual(left, sorted([refused, second]))
            self.assertNotIn(b"QUIT", peer.commands)
            self.assertNotIn("Sending: " + second, shown)
            self.assertEqual(peer.accepted, [])
            return
        self.assertEqual(result.status, EX_TEMPFAIL if klass == "4xx" else EX_UNAVAILABLE,
                         result.text)
        self.assertEqual(left, [refused])
        self.assertEqual(peer.accepted, [SECOND_BODY])
        self.assertIn("Deleting:     " + second, shown)
        self.assertNotIn("Unexpected Server response!", result.text)
        self.assertEqual(peer.commands[-1], b"QUIT")
        # The second item's transaction starts clean.
        at = peer.commands.index(b"MAIL FROM:<second@example.org>")
        self.assertEqual(peer.commands[at - 1], b"RSET")
        # Nothing of the first item after the refused step: no RCPT after
        # a refused sender, no data after a refused DATA.
        first_commands = peer.commands[:at - 1]
        if stage in ("MAIL", "script command"):
            self.assertNotIn(b"RCPT TO:<first@example.net>", first_commands)
        if stage in ("MAIL", "RCPT", "DATA", "script command"):
            self.assertEqual(len(peer.messages), 1)


class DeferredThenRefusedTest(TwoItemsCase):
    def test_a_refusal_beside_a_deferral_is_69(self):
        replies = {"RCPT TO:<first": "451 4.7.1 greylisted", "RCPT TO:<second": "550 no such user"}
        result, (deferred, refused), left, _ = self.run_two_items(FIRST, replies)
        self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
        self.assertEqual(left, sorted([deferred, refused]))
        shown = result.text.split("\n")
        self.assertIn(DEFERRED % (deferred, "451 4.7.1 greylisted"), shown)
        self.assertIn(NOT_SENT + refused, shown)
        self.assertIn("spoolsend: exit 69 (1 item not delivered, 1 deferred)", shown)


if __name__ == "__main__":
    unittest.main()
