"""Hostile and broken servers: endless lines, trickling bytes, floods of
continuation lines, replies that are no numbers or hold control bytes, and
a server that closes the connection at every point of a session. Whatever
the server does, the program never crashes, ends with the exit status of
its error, stays small, and keeps every spool file that the server did not
accept with 250 after its "."."""

import os
import unittest

from harness import (EX_OK, EX_PROTOCOL, EX_TEMPFAIL, SANITIZER_MARKS, Conversation, RawPeer, Tree,
                     run_measured, sanitized_build, trickle)

MAX_RSS_KIB = 16 * 1024
HELO = "HELO=example.org"


def message(n):
    return ("marker line\r\nFrom: a@example.org\r\nTo: b@example.org\r\n"
            "Subject: message %d\r\n\r\nbody of message %d\r\n.leading dot\r\n" % (n, n))


def spool(count):
    return {"spool/M%04d.OUT" % n: message(n) for n in range(1, count + 1)}


def hostile(replies=None, **bent):
    """The harness's willing server with these cases' greeting; it reads on
    after QUIT, so that an echo after QUIT gets all the time it takes."""
    return Conversation(dict({"GREETING": "220 hostile.example ready"}, **(replies or {})),
                        linger=True, **bent)


class HostileServerTest(unittest.TestCase):
    sanitized = sanitized_build()

    def run_case(self, handler, files=None, cfg=(), stdin=b"x", timeout=60):
        files = dict(files or {})
        with RawPeer(handler) as peer, Tree(files) as tree:
            # The case's lines come first: the first line of a key wins.
            lines = ["$link=tcp:127.0.0.1:%d" % peer.port, *cfg, "sockdelay=10"]
            tree.write("wattcp.cfg", "".join(line + "\r\n" for line in lines))
            os.makedirs(os.path.join(tree.path, "spool"), exist_ok=True)
            result = run_measured(tree.path, stdin=stdin, timeout=timeout)
            left = {name: tree.read(name) for name in files if tree.exists(name)}
        self.assertIsNone(result.signal, "ended by signal %s" % result.signal)
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, result.stderr)
        if not self.sanitized and result.max_rss_kib is not None:
            self.assertLess(result.max_rss_kib, MAX_RSS_KIB, "peak RSS %d KiB" % result.max_rss_kib)
        return result, left

    def assert_spool(self, files, left, accepted):
        """Every spool file is still there, unchanged, unless the server
        accepted its data."""
        for name, content in files.items():
            body = content.encode("latin-1").split(b"\r\n\r\n", 1)[1]
            was_accepted = any(body.split(b"\r\n")[0] in data for data in accepted)
            if was_accepted:
                self.assertNotIn(name, left, "%s accepted but kept" % name)
            else:
                self.assertEqual(left.get(name), content.encode("latin-1"),
                                 "%s not accepted, but gone or changed" % name)

    def test_line_of_ten_megabytes_without_line_end(self):
        flood = b"x" * (10 * 1024 * 1024)
        cases = [
            # (name, step carrying the flood, configuration, spool, status)
            # A line past 64 KiB is no reply (error 3); the rest of it is
            # never waited for.
            ("greeting, HELO on", "GREETING", (HELO,), {}, EX_PROTOCOL),
            ("reply to RSET", "RSET", (), spool(1), EX_PROTOCOL),
            ("reply to the final dot", "DOT", (), spool(1), EX_PROTOCOL),
            ("echo after QUIT", "QUIT", (), {}, EX_OK),
        ]
        for name, step, cfg, files, status in cases:
            with self.subTest(name):
                reply = (b"220 " if step == "GREETING" else b"") + flood
                conversation = hostile({step: reply})
                result, left = self.run_case(conversation, files, cfg,
                                             stdin=b"" if step == "QUIT" else b"x")
                self.assertEqual(result.status, status, result.text[-2000:])
                self.assert_spool(files, left, conversation.accepted)

    def test_bytes_trickling_slower_than_the_time_out(self):
        files = spool(1)
        for name, handler, files_here in (
                ("greeting", hostile({"GREETING": trickle("220 slow server", 0.3)}), {}),
                ("reply to RSET", hostile({"RSET": trickle("250 reset, very slowly", 0.3)}), files)):
            with self.subTest(name):
                result, left = self.run_case(handler, files_here, ("sockdelay=1",))
                self.assertEqual(result.status, EX_TEMPFAIL, result.text)
                # The whole line would take over five seconds to trickle in.
                self.assertLess(result.elapsed, 15.0)
                self.assert_spool(files_here, left, [])

    def test_ten_thousand_continuation_lines(self):
        flood = b"".join(b"250-line %d of a long reply\r\n" % i for i in range(10000))
        cases = [
            ("after RSET", "RSET", flood + b"250 ok", (), spool(1), EX_OK),
            ("after HELO", "HELO", flood + b"250 ok", (HELO,), {}, EX_OK),
            ("after RSET, ending in a refusal", "RSET", flood + b"554 no", (), spool(1), EX_PROTOCOL),
            # 30 MB of reply: only its first lines and the last are kept.
            # The whole of it has to come within the time-out, on a machine
            # that a sanitizer build and other tests slow down.
            ("after MAIL FROM, long lines", "MAIL",
             b"".join(b"250-%05d " % i + b"m" * 990 + b"\r\n" for i in range(30000)) + b"250 ok",
             ("sockdelay=60",), spool(1), EX_OK),
        ]
        for name, step, reply, cfg, files, status in cases:
            with self.subTest(name):
                conversation = hostile({step: reply})
                result, left = self.run_case(conversation, files, cfg)
                self.assertEqual(result.status, status, result.text[-2000:])
                self.assert_spool(files, left, conversation.accepted)
                if step == "RSET":
                    # Passed over without being shown.
                    self.assertLess(result.stdout.count(b"250-line"), 10)

    def test_replies_that_are_no_numbers_or_hold_control_bytes(self):
        cases = [
            # (name, step, reply, configuration, status)
            # A line that is no reply ends the run with error 3 wherever it
            # comes: it says nothing about the HELO domain or the recipient.
            ("HELO answered in words", "HELO", b"hello there", (HELO,), EX_PROTOCOL),
            ("HELO answered with blanks", "HELO", b"     ", (HELO,), EX_PROTOCOL),
            ("RSET answered in words", "RSET", b"ok", (), EX_PROTOCOL),
            ("RSET answered with blanks", "RSET", b"          ", (), EX_PROTOCOL),
            ("RSET answered with a huge number", "RSET", b"1E9 fine", (), EX_PROTOCOL),
            ("MAIL answered in words", "MAIL", b"sender ok", (), EX_PROTOCOL),
            ("RCPT answered in words", "RCPT", b"recipient ok", (), EX_PROTOCOL),
            ("RCPT answered with a negative number", "RCPT", b"-250 no", (), EX_PROTOCOL),
            ("DATA answered in words", "DATA", b"go ahead", (), EX_PROTOCOL),
            ("DATA answered with blanks", "DATA", b"   ", (), EX_PROTOCOL),
            ("final dot answered in words", "DOT", b"queued", (), EX_PROTOCOL),
            ("final dot answered with blanks", "DOT", b"  ", (), EX_PROTOCOL),
            ("NUL before the code", "RSET", b"\x00250 ok", (), EX_PROTOCOL),
            ("ESC inside the code", "MAIL", b"2\x1b50 ok", (), EX_PROTOCOL),
            ("NUL and ESC in the HELO text", "HELO",
             b"250 ok\x00\x1b]0;title\x07\x1b[2J\x9b", (HELO,), EX_OK),
            ("NUL and ESC in the greeting", "GREETING", b"220 \x1b[31mred\x00\x1b[0m", (), EX_OK),
            ("NUL and ESC after the final dot", "DOT", b"250 \x1b[2J\x00done", (), EX_OK),
            ("NUL and ESC in the echo after QUIT", "QUIT", b"221 \x1b[2J\x00bye\x9b[1m", (), EX_OK),
        ]
        files = spool(1)
        for name, step, reply, cfg, status in cases:
            with self.subTest(name):
                conversation = hostile({step: reply})
                # A key waiting would end the echo after QUIT before it shows.
                result, left = self.run_case(conversation, files, cfg,
                                             stdin=b"" if step == "QUIT" else b"x")
                self.assertEqual(result.status, status, result.text[-2000:])
                self.assert_spool(files, left, conversation.accepted)
                self.assertNotIn(b"\x1b", result.stdout, "server bytes reached the terminal raw")
                if b"\x1b" in reply and status == EX_OK:
                    self.assertIn(b"^[", result.stdout)

    def test_server_closing_at_every_point_of_a_session(self):
        # The server's lines of a session with HELO and two messages: the
        # greeting (0), HELO (1), RSET, MAIL, RCPT, DATA, dot for each
        # message (2-6, 7-11), QUIT (12). Closing instead of line p.
        files = spool(2)
        for partial in (False, True):
            for close_at in range(0, 14):
                with self.subTest(close_at=close_at, partial=partial):
                    conversation = hostile(close_at=close_at, partial=partial)
                    # A 30-second time-out: a close noticed only by waiting
                    # it out shows in the elapsed time.
                    result, left = self.run_case(conversation, files, (HELO, "sockdelay=30"))
                    if close_at == 13:
                        expected = (EX_OK,)
                    elif close_at == 12:
                        # Gone after the last message: QUIT finds it closed.
                        expected = (EX_OK, EX_TEMPFAIL)
                    else:
                        expected = (EX_TEMPFAIL,)
                    self.assertIn(result.status, expected, result.text[-2000:])
                    self.assertEqual(len(conversation.accepted),
                                     0 if close_at <= 6 else 1 if close_at <= 11 else 2)
                    self.assert_spool(files, left, conversation.accepted)
                    self.assertLess(result.elapsed, 15.0, "a closed link must end the run at once")

    def test_server_closing_while_the_data_is_sent(self):
        big = ("marker line\r\nFrom: a@example.org\r\nTo: b@example.org\r\n"
               "Subject: big\r\n\r\nbody of the big one\r\n" + ("z" * 998 + "\r\n") * 4000)

        def close_in_data(session):
            session.send(b"354 go\r\n")
            session.read_line()
            return False   # closes with the rest of the data unread

        files = {"spool/M0001.OUT": big}
        result, left = self.run_case(hostile({"DATA": close_in_data}), files)
        self.assertEqual(result.status, EX_TEMPFAIL, result.text[-2000:])
        self.assert_spool(files, left, [])

    def test_no_mail_smuggled_past_a_server_that_ends_lines_at_a_bare_cr(self):
        # To a server that takes a bare CR for a line end too, "CR . CR LF"
        # in a message (an article from a newsgroup, say) would end the data,
        # and the lines after it would be its commands: a forged message.
        files = {"spool/M0001.OUT":
                 "marker line\r\nFrom: a@example.org\r\nTo: b@example.org\r\n\r\n"
                 "hello\r.\r\nMAIL FROM:<boss@example.org>\r\nRCPT TO:<c@example.org>\r\n"
                 "DATA\r\nSubject: forged\r\n\r\nforged\r\n.\r\n"}
        lax = Conversation({"GREETING": "220 lax", "DOT": "250 queued"}, bare_cr_ends_lines=True)
        result, left = self.run_case(lax, files, stdin=b"")
        self.assertEqual(result.status, EX_OK, result.text[-2000:])
        self.assertEqual([c for c in lax.commands if c.upper().startswith(b"MAIL")],
                         [b"MAIL FROM:<a@example.org>"], lax.commands)
        self.assertEqual(len(lax.messages), 1)
        self.assertIn(b"MAIL FROM:<boss@example.org>", lax.messages[0])
        self.assertEqual(left, {})

    def test_link_command_that_talks_nonsense_or_stops_reading(self):
        # exec: links: the child's output is the server. Random bytes, and a
        # child that closes its input so that the program writes into a
        # closed pipe: a status of conventions, never a signal.
        cases = [
            # A greeting of random bytes is no reply: error 3; a link closed
            # before a line ended is the data link error.
            ("random bytes", "head -c 200000 /dev/urandom", (EX_TEMPFAIL, EX_PROTOCOL)),
            ("input closed after the greeting", "echo 220 hi; exec 0<&-; sleep 2", (EX_TEMPFAIL,)),
            ("gone after the greeting", "echo 220 hi", (EX_TEMPFAIL,)),
        ]
        files = spool(1)
        for name, command, statuses in cases:
            with self.subTest(name), Tree(files) as tree:
                tree.write("wattcp.cfg", "$link=exec:%s\r\nsockdelay=5\r\n%s\r\n" % (command, HELO))
                result = run_measured(tree.path, stdin=b"x", timeout=60)
                self.assertIsNone(result.signal)
                for mark in SANITIZER_MARKS:
                    self.assertNotIn(mark, result.stderr)
                self.assertIn(result.status, statuses, result.text[-2000:])
                if not self.sanitized and result.max_rss_kib is not None:
                    self.assertLess(result.max_rss_kib, MAX_RSS_KIB)
                self.assertEqual(tree.read("spool/M0001.OUT"), files["spool/M0001.OUT"].encode())

    def test_message_line_of_fifty_megabytes_streams_in_bounded_memory(self):
        # The other direction: a spool file whose body is one line without a
        # line end goes out piece by piece; nothing holds it whole.
        files = {"spool/M0001.OUT": "marker\r\nTo: b@example.org\r\n\r\n" + "q" * (50 << 20)}
        conversation = hostile()
        result, left = self.run_case(conversation, files, timeout=120)
        self.assertEqual(result.status, EX_OK, result.text[-2000:])
        self.assertEqual(len(conversation.accepted), 1)
        # As it arrived: the header, the empty line, the line and its CR LF.
        self.assertEqual(len(conversation.accepted[0]),
                         len("To: b@example.org\r\n\r\n") + (50 << 20) + len("\r\n"))
        self.assertEqual(left, {})


if __name__ == "__main__":
    unittest.main()
