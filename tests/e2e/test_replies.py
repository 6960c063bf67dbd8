"""How replies are judged, end to end against a server whose reply to one
step is the case's: the exact wire, the screen lines, the spool files left
and the exit status. A reply is a code of three digits followed by a blank,
a hyphen or the end of the line; 251 counts as 250; a 4xx asks for a later
try (75): a 421 ends the run, any other defers the item; a 5xx refuses the
item (69) and a malformed reply ends the run (76); a whole reply has to
arrive within the receive time-out."""

import os
import time
import unittest

from harness import (EX_OK, EX_PROTOCOL, EX_TEMPFAIL, EX_UNAVAILABLE, Conversation, RawPeer, Tree,
                     run_spoolsend)

MESSAGE = "marker\r\nFrom: a@example.org\r\nTo: b@example.org\r\n\r\nbody\r\n"
TRANSACTION = [b"RSET", b"MAIL FROM:<a@example.org>", b"RCPT TO:<b@example.org>", b"DATA"]
NOT_A_REPLY = "Not an SMTP reply: no three-digit code with a blank or hyphen after it"
NO_MAIL_NOW = "The server takes no mail now: its greeting is not 220"
NOT_SENT = "\a!! MAIL NOT SENT !! Edit or delete spool\\ manuallyM0001.OUT"
DEFERRED = "Deferred spool\\M0001.OUT: the server asks for a later try (%s)"
ERROR_3 = ["\a", "Unexpected Server response!"]


def endless_continuation(session):
    """A reply that never ends: a continuation line once a second, each one
    well within the time-out."""
    while not session.peer._stop:
        if not session.send("250-still thinking\r\n"):
            return False
        time.sleep(1.0)
    return False


class ReplyCase(unittest.TestCase):
    def run_conversation(self, conversation, cfg=(), files=None, rcvbuf=None):
        """One run against the conversation, HELO off unless cfg says; with
        no key to come, the error screen ends after its first value."""
        files = {"spool/M0001.OUT": MESSAGE} if files is None else files
        with RawPeer(conversation, rcvbuf=rcvbuf) as peer, Tree(files) as tree:
            lines = ["$link=tcp:127.0.0.1:%d" % peer.port, *cfg, "sockdelay=10", "HELO=off"]
            tree.write("wattcp.cfg", "".join(line + "\r\n" for line in lines))
            os.makedirs(os.path.join(tree.path, "spool"), exist_ok=True)
            result = run_spoolsend(tree.path, stdin=b"", timeout=60)
            left = tree.listdir("spool")
        return result, left, peer


class ReplyTableTest(ReplyCase):
    # (name, step, reply, configuration, exit status, commands received,
    #  rows the screen shows in this order, item kept)
    CASES = [
        ("greeting 421: try later", "GREETING", "421 busy, try later", (), EX_TEMPFAIL, [],
         ["421 busy, try later", NO_MAIL_NOW] + ERROR_3, True),
        ("greeting 554: QUIT first", "GREETING", "554 no service", (), EX_PROTOCOL, [b"QUIT"],
         # The echo after QUIT keeps the server's CR.
         ["554 no service", "Quit...  ", "221 bye\r", NO_MAIL_NOW] + ERROR_3, True),
        ("greeting 2200 is no reply", "GREETING", "2200 ready", (), EX_PROTOCOL, [],
         ["2200 ready", NOT_A_REPLY] + ERROR_3, True),
        ("HELO 421: try later", "HELO", "421 closing", ("HELO=example.org",), EX_TEMPFAIL,
         [b"HELO example.org"], ["220 peer ready", "421 closing"] + ERROR_3, True),
        ("HELO 251 is taken", "HELO", "251 hello", ("HELO=example.org",), EX_OK,
         [b"HELO example.org"] + TRANSACTION + [b"QUIT"],
         ["220 peer ready", "251 hello", "Sending: M0001.OUT"], False),
        ("MAIL FROM 451 defers the item", "MAIL", "451 try later", (), EX_TEMPFAIL,
         TRANSACTION[:2] + [b"QUIT"],
         ["MAIL FROM:<a@example.org>", "451 try later", DEFERRED % "451 try later", "Quit...  "],
         True),
        ("RCPT 421 ends the session", "RCPT", "421 closing", (), EX_TEMPFAIL, TRANSACTION[:3],
         ["RCPT TO:<b@example.org>", "421 closing", NOT_SENT] + ERROR_3, True),
        ("RCPT 251 is an acceptance", "RCPT", "251 will forward", (), EX_OK, TRANSACTION + [b"QUIT"],
         ["250 queued", "Deleting:     M0001.OUT", "Quit...  "], False),
        ("RCPT 450 defers the item", "RCPT", "450 mailbox busy", (), EX_TEMPFAIL,
         TRANSACTION[:3] + [b"QUIT"],
         ["450 mailbox busy", DEFERRED % "450 mailbox busy", "Quit...  "], True),
        ("2500 after the dot is no 250", "DOT", "2500 queued", (), EX_PROTOCOL, TRANSACTION,
         ["2500 queued", NOT_A_REPLY, NOT_SENT] + ERROR_3, True),
        ("554 after the dot stays 69", "DOT", "554 rejected", (), EX_UNAVAILABLE,
         TRANSACTION + [b"QUIT"], ["554 rejected", NOT_SENT, "Quit...  "], True),
    ]

    def test_replies_wire_screen_files_and_status(self):
        for name, step, reply, cfg, status, commands, rows, kept in self.CASES:
            with self.subTest(name):
                conversation = Conversation({step: reply}, linger=True)
                result, left, _ = self.run_conversation(conversation, cfg)
                self.assertEqual(result.status, status, result.text)
                self.assertEqual(conversation.commands, commands)
                shown = result.text.split("\n")
                at = [shown.index(row) for row in rows]   # each row is there
                self.assertEqual(at, sorted(at), result.text)
                self.assertEqual(at, list(range(at[0], at[0] + len(at))), result.text)
                self.assertEqual(left, ["M0001.OUT"] if kept else [])
                self.assertEqual(len(conversation.accepted), 0 if kept else 1)


class GreetingThenGoneTest(unittest.TestCase):
    def test_server_gone_after_a_554_greeting_is_error_3(self):
        # A server that closes right after its 554 instead of waiting for
        # QUIT; through a command link (as a TLS tunnel is) QUIT cannot be
        # written then. The run ends as the greeting says.
        with Tree({"spool/M0001.OUT": MESSAGE, "peer.sh": "printf '554 go away\\r\\n'\n",
                   "wattcp.cfg": "$link=exec:sh peer.sh\r\nsockdelay=10\r\nHELO=off\r\n"}) as tree:
            result = run_spoolsend(tree.path, stdin=b"", timeout=60)
            self.assertEqual(result.status, EX_PROTOCOL, result.text)
            shown = result.text.split("\n")
            self.assertEqual(shown[:4], ["554 go away", "Quit...  ", NO_MAIL_NOW, "\a"], result.text)
            self.assertEqual(shown[4], "Unexpected Server response!")
            self.assertNotIn("Data Link Error!", result.text)
            self.assertEqual(tree.listdir("spool"), ["M0001.OUT"])


class WholeReplyTimeOutTest(ReplyCase):
    def test_endless_continuation_lines_end_within_the_time_out(self):
        conversation = Conversation({"RSET": endless_continuation})
        result, left, peer = self.run_conversation(conversation, ("sockdelay=2",))
        self.assertEqual(result.status, EX_TEMPFAIL, result.text)
        self.assertEqual(conversation.commands, [b"RSET"])
        self.assertIn("no complete reply from 127.0.0.1:%d within 2 s\n" % peer.port, result.text)
        self.assertIn("Data Link Error!", result.text)
        self.assertEqual(left, ["M0001.OUT"])


EARLY = "The server answered before the end of the message"
TOO_LONG = "Not an SMTP reply: a line longer than 65536 bytes"


def early_after_354(session):
    """250 in the same write as the 354, before any of the data."""
    return session.send("354 go ahead\r\n250 early\r\n")


def early_inside_the_data(session):
    """250 after the first line of the data has come, while the rest of it
    is still on its way."""
    if not session.send("354 go ahead\r\n"):
        return False
    session.read_line()
    return session.send("250 early\r\n")


class EarlyReplyTest(ReplyCase):
    def test_a_reply_before_the_end_of_the_data_keeps_the_item(self):
        # The 554 the server gives to the real end of the data never comes:
        # the "." is kept back, so the server drops the data when the
        # connection ends inside it, and the item waits for the next run.
        big = MESSAGE + ("z" * 998 + "\r\n") * 2000
        cases = [("250 right after 354", early_after_354, MESSAGE, None),
                 # A small receive buffer holds the client up in the body,
                 # so the early reply is in long before the body's end.
                 ("250 in the middle of the data", early_inside_the_data, big, 4096)]
        for name, reply, message, rcvbuf in cases:
            with self.subTest(name):
                conversation = Conversation({"DATA": reply, "DOT": "554 rejected"})
                result, left, peer = self.run_conversation(
                    conversation, files={"spool/M0001.OUT": message}, rcvbuf=rcvbuf)
                self.assertEqual(result.status, EX_PROTOCOL, result.text[-3000:])
                self.assertEqual(conversation.commands, TRANSACTION)
                self.assertEqual(conversation.messages, [])   # no "." came
                self.assertFalse(bytes(peer.received).endswith(b"\r\n.\r\n"))
                shown = result.text.split("\n")
                at = shown.index("250 early")
                self.assertEqual(shown[at:at + 4], ["250 early", EARLY, NOT_SENT, "\a"],
                                 result.text[-3000:])
                self.assertEqual(shown[at + 4], "Unexpected Server response!")
                self.assertEqual(left, ["M0001.OUT"])


class LongReplyLineTest(ReplyCase):
    def test_long_lines_are_whole_replies(self):
        # Each command after the long line gets its own reply: a line cut
        # into pieces would answer DATA with its rest.
        for length in (1023, 1024, 1025, 5000):
            for place, reply in (
                    ("last line", "250 " + "r" * (length - 4)),
                    ("continuation line", "250-" + "r" * (length - 4) + "\r\n250 ok")):
                with self.subTest(length=length, place=place):
                    conversation = Conversation({"RCPT": reply}, linger=True)
                    result, left, _ = self.run_conversation(conversation)
                    self.assertEqual(result.status, EX_OK, result.text[-3000:])
                    self.assertEqual(conversation.commands, TRANSACTION + [b"QUIT"])
                    self.assertEqual(len(conversation.accepted), 1)
                    self.assertEqual(left, [])

    def test_a_line_over_64_kib_is_no_reply(self):
        for place, reply in (("last line", "250 " + "r" * (70 * 1024)),
                             ("continuation line", "250-" + "r" * (70 * 1024) + "\r\n250 ok")):
            with self.subTest(place):
                conversation = Conversation({"RCPT": reply}, linger=True)
                result, left, _ = self.run_conversation(conversation)
                self.assertEqual(result.status, EX_PROTOCOL, result.text[-3000:])
                self.assertEqual(conversation.commands, TRANSACTION[:3])
                shown = result.text.split("\n")
                # Shown as far as a row is kept, the rest counted.
                row = reply[:4] + "r" * 1020 + " ... (over 65536 bytes)"
                self.assertEqual(shown[shown.index(TOO_LONG) - 1], row, result.text[-3000:])
                self.assertLess(len(result.stdout), 8000)   # no flood of 64 KiB
                self.assertEqual(left, ["M0001.OUT"])

    def test_a_long_helo_reply_is_shown_cut(self):
        conversation = Conversation({"HELO": "250 " + "h" * 4996}, linger=True)
        result, left, _ = self.run_conversation(conversation, ("HELO=example.org",))
        self.assertEqual(result.status, EX_OK, result.text[-3000:])
        self.assertIn("\n250 " + "h" * 1020 + " ... (5000 bytes in all)\n", result.text)
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
