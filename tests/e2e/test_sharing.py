"""Runs that share a spool and a queue: a second run started while one
works exits 75 and touches nothing; KA9Q job locks are honoured and taken
beside a writer that behaves like NOS; a plain spool file that a mail
program is still writing is left for a later run, and one that changes
while it is sent is kept; what killed runs leave behind is cleared, and an
ending signal leaves nothing of its own."""

import glob
import os
import re
import signal
import threading
import time
import unittest

from harness import (EX_OK, EX_TEMPFAIL, EX_UNAVAILABLE, Conversation, RawPeer, ScriptedPeer,
                     SmtpServer, Tree, closed_port, config, run_spoolsend, settle,
                     start_spoolsend)
from test_news import QUEUE, ROOT, SENDER_LINES, article, news_tree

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


def stored_subjects(server):
    return sorted(re.search(rb"\r\nSubject: ([^\r]+)\r\n", m["data"]).group(1).decode()
                  for m in server.messages)


class OneRunAtATimeTest(unittest.TestCase):
    """Two runs started 0.1 s apart against a slow peer: every item is
    accepted once, by the first; the second opens no link, exits 75 and
    leaves every file as it was."""

    def run_two(self, tree, peer):
        first = start_spoolsend(tree.path)
        first.stdin.close()
        time.sleep(0.1)
        # The link opens after the run lock: on a loaded machine the second
        # run still starts only once the first holds it.
        deadline = time.monotonic() + 20
        while peer.connections == 0 and first.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        second = run_spoolsend(tree.path, timeout=30)
        text = finish(first)
        return first.returncode, text, second

    def test_second_run_exits_75_and_sends_nothing(self):
        cases = {
            "plain spool": ("spool\\", lambda tree, port: self.plain_tree(tree, port)),
            "KA9Q queue and gateway": (os.path.join("", ROOT) + "/mqueue/",
                                       lambda tree, port: self.queue_tree(tree, port)),
        }
        for name, (directory, make) in cases.items():
            with self.subTest(name), RawPeer(slow_willing(0.15)) as peer, Tree() as tree:
                conversation = peer.handler
                want = make(tree, peer.port)
                status, text, second = self.run_two(tree, peer)
                self.assertEqual(status, EX_OK, text)
                self.assertEqual(second.status, EX_TEMPFAIL, second.text)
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


NOS_START = 500   # NOS's last job number when the case begins


def nos_sequence(number):
    """sequence.seq as the writer below writes it: LF alone, as JNOS on
    Linux does. Whatever else stands there the gateway wrote."""
    return b"%d\n" % number


class NosWriter(threading.Thread):
    """Writes jobs into the queue as NOS does: takes <n>.lck exclusively,
    writes <n>.txt, then <n>.wrk, bumps sequence.seq and releases the lock.
    Its number is one above every number in the queue and in sequence.seq;
    a lock taken meanwhile (the gateway's) means the next number. A job
    file already there under the locked number is a job about to be
    replaced: it is kept in `replaced`."""

    def __init__(self, queue, count, pause):
        super().__init__(daemon=True)
        self.queue = queue
        self.count = count
        self.pause = pause
        self.written = []
        self.replaced = []
        self.errors = []

    def run(self):
        try:
            for index in range(self.count):
                self.write_job("nos %d" % index)
        except Exception as error:  # the case sees it
            self.errors.append(repr(error))

    def sequence(self):
        with open(os.path.join(self.queue, "sequence.seq"), "rb") as f:
            return int(f.read().strip() or b"0")

    def highest(self):
        numbers = [self.sequence()]
        for name in os.listdir(self.queue):
            base = name.split(".")[0]
            if base.isdigit():
                numbers.append(int(base))
        return max(numbers)

    def write_job(self, subject):
        number = self.highest() + 1
        while True:
            lock = os.path.join(self.queue, "%d.lck" % number)
            try:
                os.close(os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
                break
            except FileExistsError:
                number += 1
        for extension in (".txt", ".wrk"):
            if os.path.exists(os.path.join(self.queue, "%d%s" % (number, extension))):
                self.replaced.append("%d%s" % (number, extension))
        with open(os.path.join(self.queue, "%d.txt" % number), "wb") as f:
            f.write(("To: ann@example.net\r\nSubject: %s\r\n\r\nfrom NOS\r\n" % subject).encode())
        # The window a run without locks falls into: a .txt without its .wrk.
        time.sleep(self.pause)
        with open(os.path.join(self.queue, "%d.wrk" % number), "wb") as f:
            f.write(b"nos.example.org\r\nnos@example.org\r\nann@example.net\r\n")
        # Raised, never lowered; put in place whole, so that a reader never
        # sees half a number.
        if number > self.sequence():
            temporary = os.path.join(self.queue, "nos.seq")
            with open(temporary, "wb") as f:
                f.write(nos_sequence(number))
            os.replace(temporary, os.path.join(self.queue, "sequence.seq"))
        os.unlink(lock)
        self.written.append(subject)
        time.sleep(self.pause)


class SequenceWatch(threading.Thread):
    """Reads sequence.seq over and over and keeps every value the gateway
    wrote that is below `floor`, the value that stood when the run began
    (with the floor): the gateway's number is above every number it saw,
    so the sequence never goes back past that, whatever the writer does
    meanwhile."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.floor = 0
        self.backwards = []
        self.stop = threading.Event()

    def run(self):
        while not self.stop.wait(0.0005):
            # The floor before the file: a value that stands since before
            # the floor was read is the floor itself.
            floor = self.floor
            with open(self.path, "rb") as f:
                content = f.read()
            if not content or content == nos_sequence(int(content)):
                continue
            seen = (floor, int(content.strip()))
            if seen[1] < floor and seen not in self.backwards:
                self.backwards.append(seen)


class JobLockTest(unittest.TestCase):
    def test_runs_with_the_gateway_beside_a_nos_writer_deliver_every_job_once(self):
        # Rounds of two runs at once while the writer writes 30 jobs.
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, {"club": ("0\r\n", range(1, 4))})
            queue = os.path.join(tree.path, QUEUE)
            sequence = os.path.join(queue, "sequence.seq")
            with open(sequence, "wb") as f:
                f.write(nos_sequence(NOS_START))
            writer = NosWriter(queue, count=30, pause=0.01)
            watch = SequenceWatch(sequence)
            watch.start()
            writer.start()
            every = {"club %d" % n for n in range(1, 4)}
            next_article = 4
            runs = 0
            while writer.is_alive() or runs == 0:
                # New articles arrive beside the writer's jobs.
                for _ in range(2):
                    tree.write("%s/club/%d" % (ROOT, next_article), article("club", next_article))
                    every.add("club %d" % next_article)
                    next_article += 1
                # No gateway writes between rounds: the value read here stands
                # until a gateway of this round reads it.
                watch.floor = writer.sequence()
                # Two runs at once, as cron and a user start them: one works,
                # the other finds it at work or comes after it.
                started = start_spoolsend(tree.path)
                started.stdin.close()
                result = run_spoolsend(tree.path, timeout=60)
                text = finish(started)
                statuses = sorted((started.returncode, result.status))
                self.assertIn(statuses, ([EX_OK, EX_OK], [EX_OK, EX_TEMPFAIL]), text + result.text)
                if statuses == [EX_OK, EX_TEMPFAIL]:
                    self.assertRegex(text + result.text, ANOTHER_RUN.pattern[1:-1])
                runs += 1
            writer.join(timeout=30)
            watch.floor = writer.sequence()
            result = run_spoolsend(tree.path, timeout=60)
            watch.stop.set()
            watch.join(timeout=10)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(writer.errors, [])
            self.assertEqual(writer.replaced, [])
            every |= set(writer.written)
            got = stored_subjects(server)
            self.assertEqual(got, sorted(every), "%d runs" % runs)
            self.assertEqual(tree.listdir(QUEUE), ["sequence.seq"])
            self.assertEqual(watch.backwards, [])
            self.assertGreaterEqual(writer.sequence(), NOS_START)

    def test_an_ending_signal_while_a_job_is_sent_leaves_no_lock(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name), \
                    RawPeer(Conversation({"DOT": lambda session: session.hold()})) as peer, \
                    Tree() as tree:
                tree.write("wattcp.cfg", config(peer.port, "ka9q=" + os.path.join(tree.path, ROOT),
                                                *SENDER_LINES))
                tree.write(QUEUE + "/12.txt", "To: ann@example.net\r\nSubject: x\r\n\r\nbody\r\n")
                tree.write(QUEUE + "/12.wrk", "o\r\njo@example.org\r\nann@example.net\r\n")
                proc = start_spoolsend(tree.path)
                proc.stdin.close()
                lock = os.path.join(tree.path, QUEUE, "12.lck")
                deadline = time.monotonic() + 20
                while not os.path.exists(lock) and time.monotonic() < deadline:
                    time.sleep(0.005)
                self.assertTrue(os.path.exists(lock), "the run never locked the job")
                proc.send_signal(signal_number)
                finish(proc)
                self.assertEqual(proc.returncode, 128 + signal_number)
                self.assertEqual(tree.listdir(QUEUE), ["12.txt", "12.wrk"])


class SlowWriter(threading.Thread):
    """A mail program that writes a spool file a line at a time, `pause`
    seconds apart, as a DOS reader under DOSBox or a script does."""

    def __init__(self, path, lines, pause):
        super().__init__(daemon=True)
        self.path, self.lines, self.pause = path, lines, pause

    def run(self):
        with open(self.path, "wb", buffering=0) as f:
            for line in self.lines:
                f.write(line)
                time.sleep(self.pause)


class PlainWriterTest(unittest.TestCase):
    BEING_WRITTEN = "Passing over spool\\M0001.OUT: being written (changed less than 2 seconds ago)"

    def test_runs_beside_a_slow_writer_send_the_file_once_and_whole(self):
        # Runs as cron would start them while the file grows: each passes it
        # over and ends 0; the run after the writer has been done for two
        # seconds sends all of it.
        lines = [b"marker\r\n", b"To: ann@example.net\r\n", b"Subject: slow\r\n", b"\r\n"] + [
            b"body line %d\r\n" % n for n in range(12)]
        with ScriptedPeer() as peer, Tree({"wattcp.cfg": config(peer.port)}) as tree:
            os.makedirs(os.path.join(tree.path, "spool"))
            writer = SlowWriter(os.path.join(tree.path, "spool", "M0001.OUT"), lines, 0.25)
            writer.start()
            time.sleep(0.1)
            runs = 0
            while writer.is_alive():
                result = run_spoolsend(tree.path, timeout=30)
                self.assertEqual(result.status, EX_OK, result.text)
                self.assertIn(self.BEING_WRITTEN + "\n", result.text)
                runs += 1
            writer.join()
            time.sleep(2.2)
            result = run_spoolsend(tree.path, timeout=30)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertGreater(runs, 1)
            self.assertEqual(len(peer.messages), 1, peer.messages)
            self.assertTrue(peer.messages[0].endswith(b"body line 11\r\n"), peer.messages[0])
            self.assertEqual(tree.listdir("spool"), [])

    def test_a_file_that_grows_while_it_is_sent_is_kept_for_the_next_run(self):
        # The writer paused for longer than two seconds and goes on while the
        # data goes out: the server has the first part, the file all of it.
        def append_then_go(session):
            with open(os.path.join(tree.path, "spool", "M0001.OUT"), "ab") as f:
                f.write(b"the rest\r\n")
            return session.send(b"354 go ahead\r\n")

        first_part = "marker\r\nTo: ann@example.net\r\nSubject: grows\r\n\r\nfirst part\r\n"
        with ScriptedPeer({"DATA": [append_then_go, "354 go ahead"]}) as peer, Tree(
                {"wattcp.cfg": config(peer.port), "spool/M0001.OUT": first_part}) as tree:
            result = run_spoolsend(tree.path, timeout=30)
            self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
            self.assertIn("Not deleting spool\\M0001.OUT: it changed while it was sent; the next run "
                          "sends it again\n", result.text)
            self.assertEqual(tree.read("spool/M0001.OUT"), first_part.encode() + b"the rest\r\n")
            settle(os.path.join(tree.path, "spool", "M0001.OUT"))
            result = run_spoolsend(tree.path, timeout=30)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(tree.listdir("spool"), [])
            self.assertTrue(peer.messages[-1].endswith(b"first part\r\nthe rest\r\n"))


class LeftoversTest(unittest.TestCase):
    def test_leftovers_of_killed_runs_are_cleared_and_nos_files_kept(self):
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, {"club": ("0\r\n", [1])})
            tree.write(QUEUE + "/.spoolsend.4242.7.tmp", "half a job")
            tree.write(ROOT + "/club/.spoolsend.4242.8.tmp", "half a pointer")
            tree.write(QUEUE + "/14.wrk", "club\r\njo@example.org\r\nann@example.net\r\n")
            tree.write(QUEUE + "/16.wrk", "nos\r\nnos@example.org\r\nann@example.net\r\n")
            tree.write(QUEUE + "/16.lck", "")
            # A whole job that NOS is sending: passed over, the status kept.
            tree.write(QUEUE + "/18.TXT", "To: ann@example.net\r\nSubject: nos\r\n\r\nx\r\n")
            tree.write(QUEUE + "/18.WRK", "nos\r\nnos@example.org\r\nann@example.net\r\n")
            tree.write(QUEUE + "/18.LCK", "")
            result = run_spoolsend(tree.path)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(stored_subjects(server), ["club 1"])
            root = os.path.join(tree.path, ROOT)
            self.assertIn("Passing over locked queue job %s/mqueue/18.TXT, locked by "
                          "%s/mqueue/18.LCK\n" % (root, root), result.text)
            self.assertEqual(tree.listdir(QUEUE), ["16.lck", "16.wrk", "18.LCK", "18.TXT", "18.WRK",
                                                   "sequence.seq"])
            self.assertEqual(tree.listdir(ROOT + "/club"), ["1", "mailto", "pointer"])

    def test_an_ending_signal_while_the_gateway_writes_leaves_no_temporary(self):
        # A long article keeps its job's temporary file open long enough to
        # be caught. The jobs of 2,000 short ones are written under
        # temporary names first and put in place together: far more stand
        # at once than a run holds files otherwise. The signal comes as soon
        # as that many temporary files are there.
        body = "x" * 70 + "\r\n"
        cases = [("one long article", [1], 1, signal.SIGINT),
                 ("one long article", [1], 1, signal.SIGTERM),
                 ("one long article", [1], 1, signal.SIGHUP),
                 ("a batch of 2,000 jobs", range(1, 2001), 100, signal.SIGTERM)]
        for name, numbers, temporaries, signal_number in cases:
            with self.subTest(name, signal=signal_number.name), Tree() as tree:
                news_tree(tree, closed_port(), {"club": ("0\r\n", numbers)})
                if temporaries == 1:
                    tree.write(ROOT + "/club/1", article("club", 1) + body * 100000)
                pattern = os.path.join(tree.path, QUEUE, ".spoolsend.*.tmp")
                proc = start_spoolsend(tree.path)
                proc.stdin.close()
                caught = False
                while proc.poll() is None:
                    if len(glob.glob(pattern)) >= temporaries:
                        proc.send_signal(signal_number)
                        caught = True
                        break
                finish(proc)
                if not caught:
                    self.skipTest("the gateway ended before %d temporary files were seen" % temporaries)
                self.assertEqual(proc.returncode, 128 + signal_number)
                left = tree.listdir(QUEUE)
                self.assertEqual([n for n in left if n.startswith(".") or n.endswith(".lck")], [],
                                 left[:10])
                self.assertEqual(tree.read(ROOT + "/club/pointer"), b"0\r\n")


if __name__ == "__main__":
    unittest.main()
