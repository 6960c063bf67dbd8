"""EHLO mode against servers that offer PIPELINING, 8BITMIME, SIZE and
ENHANCEDSTATUSCODES: which commands go together on the wire (a server that
answers after a delay records how many replies it owed when each command
arrived), what an item declares on its MAIL FROM, and that a server
without those keywords still gets the lockstep dialogue."""

import os
import unittest

from harness import EX_OK, EX_UNAVAILABLE, DelayedPeer, Tree, config, run_spoolsend

MARKER = "me@example.org\r\n"
NOT_SENT = "\a!! MAIL NOT SENT !! Edit or delete spool\\ manually"


def lines(*items):
    return "".join(item + "\r\n" for item in items)


def message(subject, *recipients, body="text"):
    return MARKER + lines("To: " + ", ".join(recipients), "Subject: " + subject, "", body)


def screen_rows(text):
    rows = []
    for line in text.split("\n"):
        row = ""
        for index, part in enumerate(line.split("\r")):
            row = part if index == 0 else part + row[len(part):]
        rows.append(row)
    return rows


class PipeliningCase(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        self.addCleanup(self.tree.cleanup)

    def spool(self, contents):
        """Spool files the directory search meets in the order given."""
        names = ["M%04d.OUT" % (i + 1) for i in range(len(contents))]
        for name in names:
            self.tree.write(os.path.join("spool", name), "")
        order = [n for n in os.listdir(os.path.join(self.tree.path, "spool")) if n in names]
        for name, content in zip(order, contents):
            self.tree.write(os.path.join("spool", name), content)
        return order

    def run_ehlo(self, peer, *settings):
        self.tree.write("wattcp.cfg", config(peer.port, "HELO=test.example",
                                             "popuser=me@example.org", "$ehlo=on", *settings))
        return run_spoolsend(self.tree.path)

    def owed(self, peer):
        """(command, replies owed) from MAIL FROM of the first item on."""
        pairs = [(line.decode("latin-1"), owed) for line, owed in peer.owed]
        start = next(i for i, (line, _) in enumerate(pairs) if line.startswith("MAIL"))
        return pairs[start:]


class GroupTest(PipeliningCase):
    def test_envelope_goes_as_a_group_and_data_after_its_replies(self):
        items = [message("one", "a@x", "b@x"), message("two", "c@x", "d@x"),
                 message("three", "e@x")]
        with DelayedPeer() as peer:
            names = self.spool(items)
            result = self.run_ehlo(peer)
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(len(peer.messages), 3)
        self.assertNotIn(b"RSET", peer.commands)
        # MAIL and every RCPT arrive before the first of their replies; DATA
        # only once all are in; the next item's group comes with "." (whose
        # reply is owed still).
        self.assertEqual(self.owed(peer), [
            ("MAIL FROM:<me@example.org>", 0), ("RCPT TO:<a@x>", 1), ("RCPT TO:<b@x>", 2),
            ("DATA", 0), (".", 0),
            ("MAIL FROM:<me@example.org>", 1), ("RCPT TO:<c@x>", 2), ("RCPT TO:<d@x>", 3),
            ("DATA", 0), (".", 0),
            ("MAIL FROM:<me@example.org>", 1), ("RCPT TO:<e@x>", 2),
            ("DATA", 0), (".", 0), ("QUIT", 0)])
        # The screen shows every command and reply in the order of lockstep.
        rows = [row for row in screen_rows(result.text)
                if row.startswith(("Sending", "MAIL", "RCPT", "250 queued", "\tDeleting",
                                   "Deleting"))]
        expected = []
        for name, recipients in zip(names, [["a@x", "b@x"], ["c@x", "d@x"], ["e@x"]]):
            expected += ["Sending: " + name, "MAIL FROM:<me@example.org>"]
            expected += ["RCPT TO:<%s>" % r for r in recipients] + ["250 queued"]
        self.assertEqual([r for r in rows if "Deleting" not in r], expected, result.text)
        self.assertEqual(self.tree.listdir("spool"), [])

    def test_refused_recipient_keeps_its_item_and_the_next_goes(self):
        items = [message("one", "a@x", "bad@x"), message("two", "c@x")]
        with DelayedPeer(replies={"RCPT TO:<bad": "550 5.1.1 no such user"}) as peer:
            names = self.spool(items)
            result = self.run_ehlo(peer)
        self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
        self.assertEqual(peer.messages, [b"To: c@x\r\nSubject: two\r\n\r\ntext\r\n"])
        # No DATA for the refused item; RSET goes in the next item's group.
        self.assertEqual(self.owed(peer), [
            ("MAIL FROM:<me@example.org>", 0), ("RCPT TO:<a@x>", 1), ("RCPT TO:<bad@x>", 2),
            ("RSET", 0), ("MAIL FROM:<me@example.org>", 1), ("RCPT TO:<c@x>", 2),
            ("DATA", 0), (".", 0), ("QUIT", 0)])
        self.assertEqual(self.tree.listdir("spool"), [names[0]])
        self.assertIn("550 5.1.1 no such user", screen_rows(result.text))
        self.assertIn(NOT_SENT + names[0], screen_rows(result.text))

    def test_enhanced_status_is_named_where_offered(self):
        refusal = {"RCPT TO:<bad": "550 5.1.1 no such user"}
        for offered, tail in [(("PIPELINING", "ENHANCEDSTATUSCODES"), "; status 5.1.1"),
                              (("PIPELINING",), "")]:
            with self.subTest(offered=offered):
                with DelayedPeer(ehlo=offered, replies=refusal, delay=0.01) as peer:
                    (name,) = self.spool([message("one", "bad@x")])
                    result = self.run_ehlo(peer)
                self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                self.assertIn(NOT_SENT + name + tail, screen_rows(result.text))

    def test_lockstep_without_pipelining(self):
        # A server that does not offer it, $pipelining=off, and a server
        # that knows no EHLO: every command waits for its reply, every item
        # starts with RSET.
        cases = [("not offered", dict(ehlo=("8BITMIME",)), ()),
                 ("switched off", dict(), ("$pipelining=off",)),
                 ("EHLO unknown", dict(replies={"EHLO": "502 unknown command"}), ())]
        for name, peer_args, settings in cases:
            with self.subTest(name):
                with DelayedPeer(delay=0.01, **peer_args) as peer:
                    self.spool([message("one", "a@x", "b@x"), message("two", "c@x")])
                    result = self.run_ehlo(peer, *settings)
                self.assertEqual(result.status, EX_OK, result.text)
                self.assertEqual([owed for _, owed in peer.owed], [0] * len(peer.owed))
                opening = [b"EHLO test.example"]
                if name == "EHLO unknown":
                    opening.append(b"HELO test.example")
                self.assertEqual(peer.commands, opening + [
                    b"RSET", b"MAIL FROM:<me@example.org>", b"RCPT TO:<a@x>", b"RCPT TO:<b@x>",
                    b"DATA", b"RSET", b"MAIL FROM:<me@example.org>", b"RCPT TO:<c@x>", b"DATA",
                    b"QUIT"])


class ParameterTest(PipeliningCase):
    def test_body_and_size_on_mail_from(self):
        plain = message("plain", "a@x")
        eight = message("eight", "b@x", body="caf\xe9")
        with DelayedPeer(ehlo=("PIPELINING", "8BITMIME", "SIZE 100000"), delay=0.01) as peer:
            self.spool([plain, eight])
            result = self.run_ehlo(peer)
        self.assertEqual(result.status, EX_OK, result.text)
        mails = [c for c in peer.commands if c.startswith(b"MAIL")]
        sizes = [len(m) for m in peer.messages]
        self.assertEqual(mails, [b"MAIL FROM:<me@example.org> SIZE=%d" % sizes[0],
                                 b"MAIL FROM:<me@example.org> SIZE=%d BODY=8BITMIME" % sizes[1]])

    def test_item_above_the_size_limit_gets_no_mail_from(self):
        small = message("small", "a@x")
        large = message("large", "b@x", body="x" * 3000)
        with DelayedPeer(ehlo=("PIPELINING", "SIZE 1000"), delay=0.01) as peer:
            names = self.spool([large, small])
            result = self.run_ehlo(peer)
        self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
        size = len(b"To: b@x\r\nSubject: large\r\n\r\n") + 3002
        self.assertIn("Passing over spool\\%s: %d bytes, more than the 1000 the server takes"
                      % (names[0], size), screen_rows(result.text))
        self.assertEqual([c for c in peer.commands if c.startswith(b"RCPT")], [b"RCPT TO:<a@x>"])
        self.assertEqual(peer.commands.count(b"DATA"), 1)
        self.assertEqual(self.tree.listdir("spool"), [names[0]])


if __name__ == "__main__":
    unittest.main()
