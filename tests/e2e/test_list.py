"""spoolsend --list: the queue as a run would take it, without sending. Each
item in the run's order with its size, kind and envelope, or why a run would
pass it over; the count line; the news gateway's waiting articles. The peer
sees no connection and no file of the tree changes; what the listing shows
is what a run then sends."""

import os
import re
import unittest

from harness import (EX_CONFIG, EX_OK, EX_SOFTWARE, Peer, ScriptedPeer, Tree, config, run_measured,
                     run_spoolsend)
from test_fs_faults import AS_NOBODY, IS_ROOT, NobodyProgram, open_to_everyone

# The header of a message larger than a run takes (1 MiB).
TOO_LARGE = "x\r\nTo: ann@example.net\r\nX-Pad: " + "p" * (1024 * 1024) + "\r\n\r\nHi\r\n"
MAILTO = "To: club@example.org From: news@example.org Reply-To: jo@example.org\r\nr1@example.org\r\n"


def snapshot(path):
    """Every entry below path with its bytes and times: a listing changes none."""
    entries = {}
    for directory, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(directory, name)
            info = os.lstat(full)
            data = None
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    data = f.read()
            entries[os.path.relpath(full, path)] = (data, info.st_mtime_ns, info.st_mode)
    entries["."] = (None, os.lstat(path).st_mtime_ns, None)
    return entries


def head_and_body(text):
    """The listing's head (where and how a run would send: {label: value})
    and the rows after the empty row that ends it."""
    head_text, _, body = text.partition("\n\n")
    return {row[:16].rstrip(): row[16:] for row in head_text.splitlines()}, body


def items_of(text):
    """The listing's items in order: (first row, [rows below it]), and the
    rows after the items."""
    items, rest = [], []
    for row in head_and_body(text)[1].splitlines():
        if row.startswith("    ") and items and not rest:
            items[-1][1].append(row[4:])
        elif re.match(r"^\d+ items?, \d+ bytes?", row) or rest:
            rest.append(row)
        else:
            items.append((row, []))
    return items, rest


class ListTest(unittest.TestCase):

    def listed(self, tree, args=("--list",)):
        """The listing's result, with no connection to the peer and the tree
        as it was."""
        with Peer(lambda session: None) as peer:
            cfg = tree.read("wattcp.cfg").decode("latin-1")
            tree.write("wattcp.cfg", re.sub(r"\$link=[^\r]*", "$link=tcp:127.0.0.1:%d" % peer.port, cfg))
            before = snapshot(tree.path)
            result = run_spoolsend(tree.path, list(args), stdin=None)
            self.assertEqual(peer.connections, 0)
        self.assertEqual(snapshot(tree.path), before, "the listing changed the tree")
        return result

    def test_plain_spool_each_kind_and_reason_then_the_run_sends_what_it_showed(self):
        message = "x\r\nFrom: Jo <jo@example.org>\r\nTo: ann@example.net, Bob <bob@example.net>\r\n\r\nHi\r\n"
        script = ("HELO pc\r\nMAIL FROM:<cy@example.org>\r\nRCPT TO:<dee@example.net>\r\nDATA\r\n"
                  "RCPT TO:<only-data@example.net>\r\n.\r\nQUIT\r\n")
        files = {"wattcp.cfg": config(0, "popuser=jo@example.org"),
                 "spool/m0001.out": message,
                 "spool/m0002.out": "",
                 "spool/m0003.out": "x\r\nSubject: to nobody\r\n\r\nHi\r\n",
                 "spool/m0004.out": script,
                 "spool/m0005.out": TOO_LARGE,
                 "spool/m\x1b[2J.out": message.replace("ann", "eve")}
        with Tree(files) as tree:
            result = self.listed(tree)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(result.stderr, b"")
            items, rest = items_of(result.text)
            self.assertNotIn("\x1b", result.text)
            byname = {row.split("  ")[0]: (row, below) for row, below in items}
            self.assertEqual(sorted(byname), ["m0001.out", "m0002.out", "m0003.out", "m0004.out",
                                              "m0005.out", "m^[[2J.out"])
            self.assertEqual(byname["m0001.out"], (
                "m0001.out  %d bytes  message" % len(message),
                ["MAIL FROM:<jo@example.org>", "RCPT TO:<ann@example.net>", "RCPT TO:<bob@example.net>"]))
            self.assertEqual(byname["m0002.out"], ("m0002.out  0 bytes  message", ["passed over: empty file"]))
            self.assertEqual(byname["m0003.out"][1], ["passed over: no recipient in its header"])
            # Lines inside the data block are data, not envelope.
            self.assertEqual(byname["m0004.out"], (
                "m0004.out  %d bytes  session script" % len(script),
                ["MAIL FROM:<cy@example.org>", "RCPT TO:<dee@example.net>"]))
            self.assertEqual(byname["m0005.out"][1], ["passed over: its header is larger than 1 MiB"])
            self.assertEqual(byname["m^[[2J.out"][1][1], "RCPT TO:<eve@example.net>")
            total = sum(len(v.encode("latin-1")) for k, v in files.items() if k.startswith("spool/"))
            self.assertEqual(rest, ["6 items, %d bytes, 3 passed over" % total])

            # A run takes the items in the listed order (an empty one without
            # a "Sending:" line) and sends the listed envelopes, nothing else.
            with ScriptedPeer() as peer:
                tree.write("wattcp.cfg", config(peer.port, "popuser=jo@example.org"))
                run = run_spoolsend(tree.path, stdin=None)
            taken = re.findall(r"^Sending: (.*)$", run.text, re.M)
            self.assertEqual(taken, [row.split("  ")[0] for row, below in items
                                     if below != ["passed over: empty file"]], run.text)
            envelope = [c.decode("latin-1") for c in peer.commands if re.match(rb"(MAIL|RCPT) ", c)]
            self.assertEqual(envelope, [c for row, below in items if not below[0].startswith("passed over")
                                        for c in below])

    def test_queue_jobs_and_the_gateway_are_only_looked_at(self):
        job = "From: jo@example.org\r\nTo: ann@example.net\r\n\r\nHi\r\n"
        files = {"wattcp.cfg": config(0, "popuser=jo@example.org", "ka9q=nos"),
                 "nos/mqueue/sequence.seq": "20\r\n",
                 "nos/mqueue/11.txt": job,
                 "nos/mqueue/11.wrk": "origin\r\njo@example.org\r\nann@example.net\r\nbob@example.net\r\n",
                 "nos/mqueue/12.txt": job,
                 "nos/mqueue/12.wrk": "origin\r\njo@example.org\r\nann@example.net\r\n",
                 "nos/mqueue/12.lck": "",
                 "nos/mqueue/13.txt": job,
                 "nos/mqueue/14.txt": job,
                 "nos/mqueue/14.wrk": "origin\r\n",
                 "nos/news/pointer": "local.club nos/news/club\r\nlocal.quiet nos/news/quiet\r\n"
                                     "local.bad nos/news/bad\r\nalt.other nos/news/other\r\n",
                 "nos/news/club/pointer": "1\r\n",
                 "nos/news/club/mailto": MAILTO,
                 "nos/news/club/2": "Subject: a\r\n\r\nb\r\n",
                 "nos/news/club/3": "Subject: a\r\n\r\nb\r\n",
                 "nos/news/quiet/pointer": "7\r\n",
                 "nos/news/quiet/mailto": MAILTO,
                 "nos/news/bad/pointer": "0\r\n",
                 "nos/news/bad/mailto": "no address line here\r\n",
                 "nos/news/bad/1": "Subject: a\r\n\r\nb\r\n"}
        with Tree(files) as tree:
            result = self.listed(tree)
        self.assertEqual(result.status, EX_OK, result.text)
        items, rest = items_of(result.text)
        byname = {row.split("  ")[0]: (row, below) for row, below in items}
        self.assertEqual(byname["11.txt"], ("11.txt  %d bytes  KA9Q job" % len(job), [
            "MAIL FROM:<jo@example.org>", "RCPT TO:<ann@example.net>", "RCPT TO:<bob@example.net>"]))
        self.assertEqual(byname["12.txt"][1], ["passed over: locked"])
        self.assertRegex(byname["13.txt"][1][0], r"^passed over: .*13\.wrk")
        self.assertEqual(byname["14.txt"][1], ["passed over: fewer than two lines in nos\\mqueue\\14.wrk"])
        self.assertEqual(rest, [
            "4 items, %d bytes, 3 passed over" % (4 * len(job)),
            "News gateway: local.club, 2 new articles",
            "News gateway: local.quiet, 0 new articles",
            "News gateway stops at local.bad: nos/news/bad/mailto: no valid address line"])

    def test_a_file_that_cannot_be_read_is_told_and_the_rest_listed(self):
        program = NobodyProgram.get()
        if program is None:
            self.skipTest("needs root and setpriv(1) to run as nobody")
        self.addCleanup(NobodyProgram.remove)
        message = "x\r\nTo: ann@example.net\r\n\r\nHi\r\n"
        with Tree({"wattcp.cfg": config(9, "popuser=jo@example.org"), "spool/m0001.out": message,
                   "spool/m0002.out": message}) as tree:
            open_to_everyone(tree.path)
            os.chmod(os.path.join(tree.path, "spool/m0002.out"), 0)
            result = run_measured(tree.path, ["--list"], command=AS_NOBODY, program=program)
        self.assertEqual(result.status, EX_OK, result.text)
        items, rest = items_of(result.text)
        byname = dict(items)
        self.assertEqual(byname["m0001.out  %d bytes  message" % len(message)],
                         ["MAIL FROM:<jo@example.org>", "RCPT TO:<ann@example.net>"])
        self.assertRegex(byname["m0002.out  %d bytes  message" % len(message)][0],
                         r"^passed over: .*m0002\.out.*[Pp]ermission denied")
        self.assertEqual(rest, ["2 items, %d bytes, 1 passed over" % (2 * len(message))])

    def test_a_configuration_error_ends_it_as_it_ends_a_run(self):
        with Tree({"wattcp.cfg": "$link=nonsense:x\r\n", "spool/m0001.out": "x\r\nTo: a@b\r\n\r\nHi\r\n"}) as tree:
            before = snapshot(tree.path)
            result = run_spoolsend(tree.path, ["--list"], stdin=None)
            self.assertEqual(snapshot(tree.path), before)
        self.assertEqual(result.status, EX_CONFIG, result.text)
        self.assertNotIn("m0001.out", result.text)

    def test_a_stale_lock_of_a_killed_run_is_told_apart_from_a_lock_of_nos(self):
        # The lock a killed spoolsend run left holds its marker: the next run
        # clears it and sends the job, so the listing shows the job whole. An
        # empty lock is NOS's: the run passes that job over.
        job = "From: jo@example.org\r\nTo: ann@example.net\r\n\r\nHi\r\n"
        envelope = "origin\r\njo@example.org\r\nann@example.net\r\n"
        with ScriptedPeer() as peer, Tree({
                "wattcp.cfg": config(peer.port, "popuser=jo@example.org", "ka9q=nos"),
                "nos/mqueue/3.txt": job, "nos/mqueue/3.wrk": envelope,
                "nos/mqueue/3.lck": "spoolsend\n",
                "nos/mqueue/5.txt": job, "nos/mqueue/5.wrk": envelope,
                "nos/mqueue/5.lck": ""}) as tree:
            result = self.listed(tree)
            self.assertEqual(result.status, EX_OK, result.text)
            byname = {row.split("  ")[0]: below for row, below in items_of(result.text)[0]}
            self.assertEqual(byname["3.txt"], ["stale lock, the next run clears it",
                                               "MAIL FROM:<jo@example.org>",
                                               "RCPT TO:<ann@example.net>"])
            self.assertEqual(byname["5.txt"], ["passed over: locked"])
            tree.write("wattcp.cfg", config(peer.port, "popuser=jo@example.org", "ka9q=nos"))
            run = run_spoolsend(tree.path, stdin=b"x")
            self.assertIn("Deleting:     3.txt", run.text)
            self.assertIn("Passing over locked queue job", run.text)
            self.assertEqual(tree.listdir("nos/mqueue"), ["5.lck", "5.txt", "5.wrk"])

    def test_a_spool_the_run_cannot_change_ends_it_as_it_ends_a_run(self):
        # The run would send the items and never delete them; it stops
        # before the link with fatal error 0, and so does the listing.
        command, program = None, None
        if IS_ROOT:
            program = NobodyProgram.get()
            if program is None:
                self.skipTest("needs root and setpriv(1) to run as nobody")
            self.addCleanup(NobodyProgram.remove)
            command = AS_NOBODY
        message = "x\r\nTo: ann@example.net\r\n\r\nHi\r\n"
        with ScriptedPeer() as peer, Tree({"wattcp.cfg": config(peer.port, "popuser=jo@example.org"),
                                           "spool/m0001.out": message}) as tree:
            if IS_ROOT:
                open_to_everyone(tree.path)
            os.chmod(os.path.join(tree.path, "spool"), 0o555)
            try:
                ends = [run_measured(tree.path, args, stdin=b"x", command=command, program=program)
                        for args in (["--list"], [])]
            finally:
                os.chmod(os.path.join(tree.path, "spool"), 0o755)
            self.assertEqual(peer.connections, 0)
        rows = []
        for result in ends:
            self.assertEqual(result.status, EX_SOFTWARE, result.text)
            rows.append([row for row in result.text.splitlines()
                         if row.startswith("spool directory spool\\ cannot be changed: ")])
            self.assertEqual(len(rows[-1]), 1, result.text)
            self.assertNotIn("m0001.out", result.text)
        self.assertEqual(rows[0], rows[1])

    def test_an_empty_or_missing_spool_lists_nothing(self):
        with Tree({"wattcp.cfg": config(0)}) as tree:
            result = self.listed(tree)
        head, body = head_and_body(result.text)
        self.assertEqual((result.status, body), (EX_OK, "0 items, 0 bytes\n"))
        # Where and how a run would send, HELO-only and in the clear.
        self.assertEqual(sorted(head), ["AUTH user", "HELO domain", "TLS", "default sender", "link"])
        self.assertRegex(head["link"], r"^tcp:127\.0\.0\.1:\d+$")
        self.assertEqual((head["TLS"], head["AUTH user"]), ("off", "none"))


if __name__ == "__main__":
    unittest.main()
