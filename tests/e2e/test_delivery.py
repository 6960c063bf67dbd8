"""Delivery end to end: the real build/spoolsend against aiosmtpd (what the
server stored, byte for byte) and against scripted peers (refusals, replies
of several lines, KA9Q queues, keepBuf, session scripts). Every plain spool
file starts with a marker line that is never sent."""

import os
import re
import time
import unittest

from harness import (EX_OK, EX_PROTOCOL, EX_SOFTWARE, EX_TEMPFAIL, EX_UNAVAILABLE, ScriptedPeer,
                     SmtpServer, Tree, config, run_spoolsend)

NOT_SENT = "\a!! MAIL NOT SENT !! Edit or delete spool\\ manually"
MARKER = "me@example.org\r\n"
SENDER = "me@example.org"
KEY = b" "


def screen_rows(text):
    """The rows a terminal would show: a CR returns to column 1 and the
    text after it overwrites the row."""
    rows = []
    for line in text.split("\n"):
        row = ""
        for part_index, part in enumerate(line.split("\r")):
            if part_index == 0:
                row = part
            else:
                row = part + row[len(part):]
        rows.append(row)
    return rows


def lines(*items):
    return "".join(item + "\r\n" for item in items)


def progress(count, path):
    row = "       ... now sending " + path
    shown = " %d " % count
    return shown + row[len(shown):]


class DeliveryCase(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        self.addCleanup(self.tree.cleanup)

    def spool_in_order(self, directory, contents):
        """Writes the files so that the directory search meets them in the
        order given: names are taken in the order the directory lists them."""
        names = ["M%04d.OUT" % (i + 1) for i in range(len(contents))]
        for name in names:
            self.tree.write(os.path.join(directory, name), "")
        order = [n for n in os.listdir(os.path.join(self.tree.path, directory)) if n in names]
        for name, content in zip(order, contents):
            self.tree.write(os.path.join(directory, name), content)
        return order

    def run_against(self, port, *settings, stdin=b""):
        """A run with HELO and a sender address; a key in stdin ends the
        error screen's countdown at once."""
        self.tree.write("wattcp.cfg", config(port, "HELO=test.example", "popuser=" + SENDER,
                                             *settings))
        return run_spoolsend(self.tree.path, stdin=stdin)


class AiosmtpdTest(DeliveryCase):
    def test_messages_stored_byte_for_byte(self):
        long_line = "L" * 300
        line_255 = "f" * 255
        first = MARKER + lines(
            "From: Jo Smith <jo@example.org>",
            "To: Ann <ann@example.net>",
            "Cc: cy@example.net",
            "Bcc: hidden@example.net",
            "Subject: folded",
            "  away",
            "X-Mailer: OldMail 1",
            "",
            ".leading period",
            ".",
            "..two")
        second = MARKER + lines(
            "From: jo@example.org",
            "To: bob@example.net",
            "Subject: no line end",
            "") + "first\r\nlast line"
        third = MARKER + lines(
            "From: jo@example.org",
            "To: dan@example.net",
            "Subject: long lines",
            "",
            line_255,
            long_line,
            "end")
        with SmtpServer() as server:
            self.tree.write("$version", "DemoMail 2\r\n")
            self.spool_in_order("spool", [first, second, third])
            result = self.run_against(server.port, "$cc_ignore=0")
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(self.tree.listdir("spool"), [])
            stored = {m["rcpt_tos"][0]: m for m in server.messages}
        self.assertEqual(sorted(stored), ["ann@example.net", "bob@example.net", "dan@example.net"])
        ann = stored["ann@example.net"]
        self.assertEqual(ann["mail_from"], "jo@example.org")
        self.assertEqual(ann["rcpt_tos"], ["ann@example.net", "cy@example.net", "hidden@example.net"])
        self.assertEqual(ann["data"], (
            b"From: Jo Smith <jo@example.org>\r\n"
            b"To: Ann <ann@example.net>\r\n"
            b"Cc: cy@example.net\r\n"
            b"Subject: folded\r\n"
            b"  away\r\n"
            b"X-Mailer: OldMail 1 via DemoMail 2\r\n"
            b"\r\n"
            b".leading period\r\n"
            b".\r\n"
            b"..two\r\n"))
        self.assertEqual(stored["bob@example.net"]["data"], (
            b"From: jo@example.org\r\n"
            b"To: bob@example.net\r\n"
            b"Subject: no line end\r\n"
            b"X-Mailer: DemoMail 2\r\n"
            b"\r\n"
            b"first\r\n"
            b"last line\r\n"))
        self.assertEqual(stored["dan@example.net"]["data"], (
            b"From: jo@example.org\r\n"
            b"To: dan@example.net\r\n"
            b"Subject: long lines\r\n"
            b"X-Mailer: DemoMail 2\r\n"
            b"\r\n" + line_255.encode() + b"\r\n" + long_line.encode() + b"\r\n"
            b"end\r\n"))
        rows = screen_rows(result.text)
        self.assertIn("Deleting:     M0001.OUT", rows)
        self.assertEqual(rows[-4:], ["Quit...  ", "221 Bye", "spoolsend: exit 0 (3 items delivered)", ""])

    def test_every_address_of_a_list_and_a_folded_cc(self):
        header = lines(
            "From: Jo Smith <jo@example.org>",
            "To: ann@example.net, \"Brown, Bob\" <bob@example.net>, Cy (the boss) <cy@example.net>",
            "Cc: carol@example.net,",
            "  dave@example.net",
            "Subject: a subject folded",
            "\tover two lines",
            "")
        with SmtpServer() as server:
            self.tree.write("$version", "DemoMail 2\r\n")
            self.spool_in_order("spool", [MARKER + header + "hello\r\n"])
            result = self.run_against(server.port, "$cc_ignore=0")
            self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(len(server.messages), 1)
        message = server.messages[0]
        self.assertEqual(message["rcpt_tos"], [
            "ann@example.net", "bob@example.net", "cy@example.net",
            "carol@example.net", "dave@example.net"])
        # The header byte for byte as written, continuation lines included;
        # only the X-Mailer line is added.
        self.assertEqual(message["data"], header.replace(
            "\r\n\r\n", "\r\nX-Mailer: DemoMail 2\r\n\r\n").encode() + b"hello\r\n")
        self.assertEqual(self.tree.listdir("spool"), [])

    def test_empty_spool_file_is_passed_over(self):
        with SmtpServer() as server:
            empty, full = self.spool_in_order("spool", ["", MARKER + lines("To: a@example.net", "", "hi")])
            result = self.run_against(server.port)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(len(server.messages), 1)
        self.assertEqual(self.tree.listdir("spool"), [empty])
        rows = screen_rows(result.text)
        self.assertIn("Passing over empty spool file spool\\" + empty, rows)
        self.assertIn("Deleting:     " + full, rows)


class ScriptedPeerTest(DeliveryCase):
    def two_items(self, first_to="bad@example.net"):
        return self.spool_in_order("spool", [
            MARKER + lines("To: " + first_to, "Subject: one", "", "first body"),
            MARKER + lines("To: good@example.net", "Subject: two", "", "second body")])

    def assert_refused_then_delivered(self, peer, result, refused, delivered):
        self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
        self.assertEqual(self.tree.listdir("spool"), [refused])
        rows = screen_rows(result.text)
        self.assertIn(NOT_SENT + refused, rows)
        self.assertIn("Deleting:     " + delivered, rows)
        self.assertEqual(peer.commands[-1], b"QUIT")
        self.assertEqual(peer.messages[-1], b"To: good@example.net\r\nSubject: two\r\n\r\nsecond body\r\n")

    def test_refused_recipient_keeps_the_file_and_goes_on(self):
        with ScriptedPeer({"RCPT TO:<bad": "550 no such user"}) as peer:
            refused, delivered = self.two_items()
            result = self.run_against(peer.port)
        self.assert_refused_then_delivered(peer, result, refused, delivered)
        self.assertEqual(peer.commands[1:5], [b"RSET", b"MAIL FROM:<me@example.org>", b"RCPT TO:<bad@example.net>", b"RSET"])
        rows = screen_rows(result.text)
        at = rows.index("RCPT TO:<bad@example.net>")
        self.assertEqual(rows[at + 1:at + 3], ["550 no such user", NOT_SENT + refused])

    def test_three_line_refusal_then_second_item_delivered(self):
        reply = ("550-5.1.1 The email account that you tried to reach does not exist.\r\n"
                 "550-5.1.1 Please try double-checking the recipient's email\r\n"
                 "550 5.1.1 address for typos or unnecessary spaces.\r\n")
        with ScriptedPeer({"RCPT TO:<bad": reply}) as peer:
            refused, delivered = self.two_items()
            result = self.run_against(peer.port)
        self.assert_refused_then_delivered(peer, result, refused, delivered)
        rows = screen_rows(result.text)
        at = rows.index("RCPT TO:<bad@example.net>")
        self.assertEqual(rows[at + 1:at + 5], [
            "550-5.1.1 The email account that you tried to reach does not exist.",
            "550-5.1.1 Please try double-checking the recipient's email",
            "550 5.1.1 address for typos or unnecessary spaces.",
            NOT_SENT + refused])

    def test_refused_final_dot(self):
        with ScriptedPeer({"DOT": ["554 5.7.1 rejected as spam", "250 queued"]}) as peer:
            refused, delivered = self.two_items(first_to="x@example.net")
            result = self.run_against(peer.port)
        self.assert_refused_then_delivered(peer, result, refused, delivered)
        self.assertIn("554 5.7.1 rejected as spam", screen_rows(result.text))

    def test_mail_from_refused_keeps_the_item_and_goes_on(self):
        with ScriptedPeer({"MAIL FROM": ["553 sender refused", "250 ok"]}) as peer:
            refused, delivered = self.two_items()
            result = self.run_against(peer.port, stdin=KEY)
        self.assert_refused_then_delivered(peer, result, refused, delivered)
        self.assertNotIn("Unexpected Server response!", result.text)
        rows = screen_rows(result.text)
        at = rows.index("MAIL FROM:<me@example.org>")
        self.assertEqual(rows[at + 1:at + 3], ["553 sender refused", NOT_SENT + refused])

    def test_data_deferred_keeps_both_items(self):
        with ScriptedPeer({"DATA": "451 try later"}) as peer:
            names = self.two_items()
            result = self.run_against(peer.port, stdin=KEY)
        self.assertEqual(result.status, EX_TEMPFAIL, result.text)   # a 4xx: try again later
        self.assertEqual(self.tree.listdir("spool"), sorted(names))
        self.assertEqual(peer.commands.count(b"DATA"), 2)
        self.assertEqual(peer.commands[-1], b"QUIT")
        rows = screen_rows(result.text)
        for name in names:
            self.assertIn("Deferred spool\\%s: the server asks for a later try (451 try later)"
                          % name, rows)
        self.assertNotIn("MAIL NOT SENT", result.text)
        self.assertNotIn("Unexpected Server response!", result.text)

    def test_late_greeting_and_multi_line_reset_reply(self):
        with ScriptedPeer({"GREETING": "220-peer.example first line\r\n220 peer ready",
                           "RSET": "250-resetting\r\n250-still\r\n250 reset done"}) as peer:
            self.spool_in_order("spool", [MARKER + lines("To: a@example.net", "", "body")])
            self.tree.write("wattcp.cfg", config(peer.port, "HELO=off", "popuser=" + SENDER))
            result = run_spoolsend(self.tree.path)
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands, [b"RSET", b"MAIL FROM:<me@example.org>", b"RCPT TO:<a@example.net>",
                                         b"DATA", b"QUIT"])
        rows = screen_rows(result.text)
        self.assertEqual(rows[0], "220-peer.example first line")
        self.assertNotIn("220 peer ready", rows)
        self.assertNotIn("250 reset done", rows)
        self.assertEqual(self.tree.listdir("spool"), [])

    def test_ka9q_job_deletes_text_then_envelope(self):
        # A period in the root's name: the envelope name comes from the job's own name.
        root = "nos.d"
        self.tree.write(root + "/mqueue/sequence.seq", "12\r\n")
        self.tree.write(root + "/mqueue/12.wrk", lines("origin.example", "jo@example.org",
                                                       "ann@example.net", "", "bob@example.net"))
        self.tree.write(root + "/mqueue/12.txt", lines("From: jo@example.org", "To: ann@example.net",
                                                       "", ".dotted", "body"))
        with ScriptedPeer() as peer:
            result = self.run_against(peer.port, "ka9q=" + os.path.join(self.tree.path, root))
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands[1:6], [b"RSET", b"MAIL FROM:<jo@example.org>",
                                              b"RCPT TO:<ann@example.net>", b"RCPT TO:<bob@example.net>",
                                              b"DATA"])
        self.assertEqual(peer.messages, [b"From: jo@example.org\r\nTo: ann@example.net\r\n\r\n"
                                         b"..dotted\r\nbody\r\n"])
        self.assertEqual(self.tree.listdir(root + "/mqueue"), ["sequence.seq"])
        rows = screen_rows(result.text)
        self.assertIn("Sending: 12.txt", rows)
        self.assertIn("Deleting:     12.txt", rows)
        self.assertNotIn("12.wrk", result.text)

    def bad_item_first(self, directory, names, write_bad):
        """Three items in `directory` in the order the search meets them:
        one that cannot be sent as it is (made by write_bad(name)), then two
        good ones. Returns the three names in that order."""
        for name in names:
            self.tree.write(os.path.join(directory, name), "")
        order = [n for n in os.listdir(os.path.join(self.tree.path, directory)) if n in names]
        write_bad(order[0])
        return order

    def assert_passed_over_then_delivered(self, peer, result, directory, bad, notice):
        """The bad item named on one notice line and left where it was, the
        two after it delivered, nothing sent for the bad one, exit 69."""
        self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
        rows = screen_rows(result.text)
        notices = [row for row in rows if row.startswith("Passing over ")]
        self.assertEqual(len(notices), 1, result.text)
        self.assertRegex(notices[0], notice)
        self.assertEqual(rows[rows.index(notices[0]) - 1], "Sending: " + bad)
        self.assertNotIn("MAIL NOT SENT", result.text)
        self.assertEqual(len(peer.messages), 2, result.text)
        self.assertEqual(peer.commands.count(b"RSET"), 2)
        self.assertEqual(peer.commands[-1], b"QUIT")
        self.assertIn(bad, self.tree.listdir(directory))

    def test_item_that_cannot_be_sent_is_passed_over(self):
        good = MARKER + lines("To: good@example.net", "", "body")
        cases = [
            ("no To line", MARKER + lines("Subject: none", "", "body"),
             r"^Passing over spool\\M\d{4}\.OUT: no recipient in its header$"),
            ("a binary file", bytes(range(256)) * 8,
             r"^Passing over spool\\M\d{4}\.OUT: no recipient in its header$"),
            ("a header over 1 MiB", MARKER + lines("To: a@example.net", "X-Big: " + "x" * 2 ** 20,
                                                   "", "body"),
             r"^Passing over spool\\M\d{4}\.OUT: its header is larger than 1 MiB$"),
            ("1001 recipients", MARKER + lines(
                "To: " + ", ".join("r%d@example.net" % i for i in range(1001)), "", "body"),
             r"^Passing over spool\\M\d{4}\.OUT: more than 1000 recipients in its header$"),
        ]
        for name, bad, notice in cases:
            with self.subTest(name), ScriptedPeer() as peer:
                self.tree = Tree()
                self.addCleanup(self.tree.cleanup)
                order = self.bad_item_first("spool", ["M0001.OUT", "M0002.OUT", "M0003.OUT"],
                                            lambda n: self.tree.write("spool/" + n, bad))
                for n in order[1:]:
                    self.tree.write("spool/" + n, good)
                result = self.run_against(peer.port)
                self.assert_passed_over_then_delivered(peer, result, "spool", order[0], notice)
                self.assertEqual(self.tree.listdir("spool"), [order[0]])
                self.assertEqual(self.tree.read("spool/" + order[0]),
                                 bad if isinstance(bad, bytes) else bad.encode())

    def test_address_with_a_parameter_puts_none_on_the_wire(self):
        # A ">" without "<" would end the path early and make the rest a
        # parameter of the command. Such a recipient passes the item over;
        # such a sender gives way to the user address, as a missing From.
        bad = MARKER + lines("From: jo@example.org", "To: ann@example.net> NOTIFY=NEVER", "",
                             "bad")
        good = MARKER + lines("From: jo@example.org> SIZE=1", "To: bob@example.net", "", "good")
        with ScriptedPeer() as peer:
            order = self.bad_item_first("spool", ["M0001.OUT", "M0002.OUT", "M0003.OUT"],
                                        lambda n: self.tree.write("spool/" + n, bad))
            for n in order[1:]:
                self.tree.write("spool/" + n, good)
            result = self.run_against(peer.port)
            self.assert_passed_over_then_delivered(
                peer, result, "spool", order[0],
                r'^Passing over spool\\M\d{4}\.OUT: a recipient in its header holds ">": '
                r"ann@example\.net> NOTIFY=NEVER$")
            envelope = [c for c in peer.commands if c.startswith((b"MAIL", b"RCPT"))]
            self.assertEqual(envelope,
                             [b"MAIL FROM:<me@example.org>", b"RCPT TO:<bob@example.net>"] * 2)
            self.assertEqual(self.tree.listdir("spool"), [order[0]])

    def test_ka9q_job_that_cannot_be_sent_is_passed_over(self):
        envelope = lines("origin.example", "jo@example.org", "ann@example.net")
        cases = [
            ("no .wrk file", None, r": cannot open .*mqueue/\d+\.wrk: No such file or directory$"),
            ("a .wrk file of one line", lines("origin.example"),
             r": fewer than two lines in .*mqueue/\d+\.wrk$"),
            ("a .wrk file without recipient", lines("origin.example", "jo@example.org"),
             r": no recipient in .*mqueue/\d+\.wrk$"),
            ("a .wrk file of 1001 recipients", lines(
                "origin.example", "jo@example.org", *("r%d@example.net" % i for i in range(1001))),
             r": more than 1000 recipients in .*mqueue/\d+\.wrk$"),
            ("a .wrk recipient with a parameter",
             lines("origin.example", "jo@example.org", "ann@example.net> NOTIFY=NEVER"),
             r': a recipient in .*mqueue/\d+\.wrk holds ">": ann@example\.net> NOTIFY=NEVER$'),
        ]
        for name, bad_envelope, notice in cases:
            with self.subTest(name), ScriptedPeer() as peer:
                self.tree = Tree()
                self.addCleanup(self.tree.cleanup)
                queue = "nos/mqueue"

                def write_bad(job):
                    number = job.split(".")[0]
                    self.tree.write(queue + "/" + job, lines("To: ann@example.net", "", "bad"))
                    if bad_envelope is not None:
                        self.tree.write(queue + "/%s.wrk" % number, bad_envelope)

                order = self.bad_item_first(queue, ["2.txt", "4.txt", "6.txt"], write_bad)
                for job in order[1:]:
                    self.tree.write(queue + "/" + job, lines("To: ann@example.net", "", "good"))
                    self.tree.write(queue + "/%s.wrk" % job.split(".")[0], envelope)
                result = self.run_against(peer.port, "ka9q=" + os.path.join(self.tree.path, "nos"))
                self.assert_passed_over_then_delivered(peer, result, queue, order[0],
                                                       r"^Passing over .*" + notice)
                left = sorted([order[0]] + ([order[0].split(".")[0] + ".wrk"]
                                            if bad_envelope is not None else []))
                self.assertEqual(self.tree.listdir(queue), left)

    def test_two_spellings_are_two_items_and_a_delete_takes_its_own(self):
        # m0001.out and M0001.OUT are two items. The delete after a delivery
        # removes the file that was sent; when that file has gone meanwhile
        # (removed here while its data goes out), the delete is a failure,
        # never a delete of the other spelling, which nobody has sent.
        texts = {"m0001.out": MARKER + lines("To: lower@example.net", "", "lower"),
                 "M0001.OUT": MARKER + lines("To: upper@example.net", "", "upper")}
        for vanish in (False, True):
            with self.subTest(vanish=vanish):
                self.tree = Tree(dict(("spool/" + n, t) for n, t in texts.items()))
                self.addCleanup(self.tree.cleanup)
                sent = []

                def start_data(session):
                    sent.append("m0001.out" if b"lower" in peer.commands[-2] else "M0001.OUT")
                    if vanish and len(sent) == 1:
                        os.remove(os.path.join(self.tree.path, "spool", sent[0]))
                    return session.send("354 go ahead\r\n")

                with ScriptedPeer({"DATA": start_data}) as peer:
                    result = self.run_against(peer.port, stdin=KEY)
                first, other = sent[0], ("M0001.OUT" if sent[0] == "m0001.out" else "m0001.out")
                rows = screen_rows(result.text)
                if not vanish:
                    self.assertEqual(result.status, EX_OK, result.text)
                    self.assertEqual(sorted(sent), ["M0001.OUT", "m0001.out"])
                    self.assertEqual(sorted(peer.messages), [b"To: lower@example.net\r\n\r\nlower\r\n",
                                                             b"To: upper@example.net\r\n\r\nupper\r\n"])
                    self.assertIn("Deleting:     " + first, rows)
                    self.assertIn("Deleting:     " + other, rows)
                    self.assertEqual(self.tree.listdir("spool"), [])
                    continue
                self.assertEqual(result.status, EX_SOFTWARE, result.text)
                self.assertEqual(sent, [first])
                self.assertIn("cannot delete spool\\%s: No such file or directory" % first, result.text)
                self.assertIn("Error in program!", result.text)
                self.assertEqual(self.tree.listdir("spool"), [other])
                self.assertEqual(self.tree.read("spool/" + other), texts[other].encode())

    def test_keepbuf_keeps_delivered_files(self):
        with ScriptedPeer() as peer:
            names = self.two_items(first_to="a@example.net")
            result = self.run_against(peer.port, "keepBuf=1")
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(len(peer.messages), 2)
        self.assertEqual(self.tree.listdir("spool"), sorted(names))
        self.assertNotIn("Deleting:", result.text)

    def test_no_cr_inside_a_command(self):
        header = "To: <victim@example.net\rRCPT TO:<evil@example.net>>"
        with ScriptedPeer() as peer:
            self.spool_in_order("spool", [MARKER + lines(header, "", "body")])
            result = self.run_against(peer.port)
        self.assertEqual(result.status, EX_OK, result.text)
        # The bare CR ends the header line: the rest is a header line of
        # its own, inside the data, never a command.
        self.assertIn(b"RCPT TO:<victim@example.net>\r\nDATA\r\n", peer.received)
        self.assertIn(b"\r\nTo: <victim@example.net\r\nRCPT TO:<evil@example.net>>\r\n", peer.received)
        commands = peer.received.split(b"DATA\r\n")[0]
        self.assertIsNone(re.search(rb"\r(?!\n)", commands))


class SessionScriptTest(DeliveryCase):
    SCRIPT = lines("HELO client.example", "MAIL FROM:<a>", "RCPT TO:<b>", "DATA",
                   "first text line", ".second, with a period", ".", "QUIT")

    def test_example_script_screen_and_result(self):
        with ScriptedPeer() as peer:
            (name,) = self.spool_in_order("spool", [self.SCRIPT])
            result = self.run_against(peer.port)
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands, [b"HELO test.example", b"RSET", b"MAIL FROM:<a>",
                                         b"RCPT TO:<b>", b"DATA", b"QUIT"])
        self.assertEqual(peer.messages, [b"first text line\r\n.second, with a period\r\n"])
        rows = screen_rows(result.text)
        at = rows.index("Sending: " + name)
        data_bytes = len("first text line\r\n.second, with a period\r\n.\r\n")
        self.assertEqual(rows[at + 1:at + 13], [
            "", "MAIL FROM:<a>", "250 ok", "RCPT TO:<b>", "250 ok", "DATA", "354 go ahead",
            progress(data_bytes, "")[:23], "250 queued", " 0 ", "Deleting:     " + name, "Quit...  "])
        self.assertEqual(self.tree.listdir("spool"), [])

    def test_long_script_lines_go_out_whole(self):
        # 256 bytes are what the reader takes at a time: the "." after them
        # is no end of the data, and a long command is one command.
        long_data = "A" * 256 + "."
        long_command = "NOOP " + "n" * 300
        script = lines("HELO client.example", "MAIL FROM:<a>", "RCPT TO:<b>", "DATA", long_data,
                       "RCPT TO:<eve@example.net>", "A" * 256, ".", long_command, "QUIT")
        with ScriptedPeer() as peer:
            (name,) = self.spool_in_order("spool", [script])
            result = self.run_against(peer.port)
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands, [b"HELO test.example", b"RSET", b"MAIL FROM:<a>",
                                         b"RCPT TO:<b>", b"DATA", long_command.encode(), b"QUIT"])
        body = lines(long_data, "RCPT TO:<eve@example.net>", "A" * 256).encode()
        self.assertEqual(peer.messages, [body])
        self.assertIn(b"DATA\r\n" + body + b".\r\n" + long_command.encode() + b"\r\nQUIT\r\n",
                      peer.received)
        self.assertEqual(self.tree.listdir("spool"), [])

    def test_partly_taken_script_keeps_only_what_is_left(self):
        opening = lines("HELO client.example", "EHLO client.example")
        first = lines("MAIL FROM:<a>", "RCPT TO:<b>", "DATA", "first block", ".")
        second = lines("MAIL FROM:<c>", "RCPT TO:<d>", "DATA", "second block", ".")
        script = opening + first + second + lines("QUIT")
        with ScriptedPeer({"DOT": ["250 queued", "554 no"]}) as peer:
            (name,) = self.spool_in_order("spool", [script])
            result = self.run_against(peer.port)
        backup = name[:-4] + ".BAK"
        self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
        self.assertEqual(peer.accepted, [b"first block\r\n"])
        self.assertIn("Script spool\\%s cut to what is still to be sent: 1 delivered block taken "
                      "out; spool\\%s keeps the script as it was" % (name, backup),
                      screen_rows(result.text))
        self.assertEqual(sorted(self.tree.listdir("spool")), sorted([name, backup]))
        self.assertEqual(self.tree.read("spool/" + name), (opening + second + lines("QUIT")).encode())
        self.assertEqual(self.tree.read("spool/" + backup), script.encode())
        # The next run sends the second block alone, and the original stays;
        # the temporary file of a run killed while it cut a script is removed.
        self.tree.write("spool/.spoolsend.1.1.tmp", "half a cut")
        with ScriptedPeer() as peer:
            result = self.run_against(peer.port)
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(peer.commands, [b"HELO test.example", b"RSET", b"EHLO client.example",
                                         b"MAIL FROM:<c>", b"RCPT TO:<d>", b"DATA", b"QUIT"])
        self.assertEqual(peer.accepted, [b"second block\r\n"])
        self.assertEqual(self.tree.listdir("spool"), [backup])
        self.assertEqual(self.tree.read("spool/" + backup), script.encode())

    def test_script_ending_inside_a_data_block_stops(self):
        # The data lines have been counted on the screen as sent: they
        # reach the server before the run stops.
        data = "counted data line\r\ntext without end\r\n"
        script = lines("HELO client.example", "DATA", "counted data line", "text without end")
        with ScriptedPeer() as peer:
            (name,) = self.spool_in_order("spool", [script])
            result = self.run_against(peer.port, stdin=KEY)
            # The run has ended; the peer is given a moment to read.
            deadline = time.monotonic() + 5
            while not peer.received.endswith(data.encode()) and time.monotonic() < deadline:
                time.sleep(0.02)
        self.assertEqual(result.status, EX_PROTOCOL, result.text)
        self.assertIn(progress(len(data), "")[:23], screen_rows(result.text))
        self.assertIn(b"DATA\r\n" + data.encode(), peer.received)
        self.assertEqual(self.tree.listdir("spool"), [name])
        self.assertNotIn(b"QUIT", peer.commands)
        self.assertNotIn(b"\r\n.\r\n", peer.received)


class BundledExamplesTest(DeliveryCase):
    """The example trees that scripts/demo.sh runs deliver as documented."""

    def copy_example(self, name):
        import shutil
        source = os.path.join(os.path.abspath(os.path.join(
            os.path.dirname(__file__), "..", "..")), "examples", name)
        shutil.rmtree(self.tree.path)
        shutil.copytree(source, self.tree.path)
        with open(os.path.join(self.tree.path, "wattcp.cfg"), "rb") as f:
            return f.read()

    def run_example(self, server, name):
        cfg = self.copy_example(name)
        self.tree.write("wattcp.cfg", b"$link=tcp:127.0.0.1:%d\r\n" % server.port + cfg)
        return run_spoolsend(self.tree.path)

    def test_plain_example(self):
        with SmtpServer() as server:
            result = self.run_example(server, "plain")
            self.assertEqual(result.status, EX_OK, result.text)
            stored = sorted(server.messages, key=lambda m: m["data"])
        self.assertEqual(self.tree.listdir("spool"), [])
        self.assertEqual(len(stored), 3)
        blind = [m for m in stored if "dave@example.net" in m["rcpt_tos"]]
        self.assertEqual(len(blind), 1)
        self.assertEqual(blind[0]["rcpt_tos"], ["bob@example.net", "carol@example.net",
                                                "dave@example.net"])
        self.assertNotIn(b"Bcc", blind[0]["data"])
        self.assertIn(b"X-Mailer: DOS Mail 2.1 via spoolsend example 1.0\r\n", blind[0]["data"])
        self.assertIn("MAIL FROM:<jo@example.org>", screen_rows(result.text))

    def test_ka9q_example(self):
        with SmtpServer() as server:
            result = self.run_example(server, "ka9q")
            self.assertEqual(result.status, EX_OK, result.text)
            # Job 12, then the two articles of local.club that the gateway
            # queued as jobs 14 and 16 of the same run.
            self.assertEqual([m["rcpt_tos"] for m in server.messages],
                             [["ann@example.net", "bob@example.net"]] * 3)
        self.assertEqual(self.tree.listdir("mqueue"), ["sequence.seq"])
        self.assertEqual(self.tree.read("news/local/club/pointer"), b"2\r\n")


if __name__ == "__main__":
    unittest.main()
