"""Crash safety of whole runs against a real server: build/spoolsend is
killed with SIGKILL at random moments while it delivers (and, on a KA9Q
tree, while the gateway queues new articles), then run again until nothing
is left. Every message reaches the server at least once (a duplicate is
allowed, a loss never), and nothing the server stored is a half-written
message or job. The seed of each test is printed; CRASH_SEED repeats it."""

import os
import random
import re
import time
import unittest

from harness import EX_OK, SmtpServer, Tree, config, run_killed

KILLS = 60
TIME_LIMIT = 75.0      # seconds for the killing part of one test
FINAL_RUNS = 10


class KillMoments:
    """Random kill delays, uniform up to a bound that follows the runs: a
    run that ended before its kill shrinks it, a killed run widens it, so
    the kills keep falling inside runs however fast they are."""

    def __init__(self, rng, bound):
        self.rng = rng
        self.bound = bound

    def next(self):
        return self.rng.uniform(0.0, self.bound)

    def ended(self, killed):
        self.bound = min(2.0, self.bound * 1.1) if killed else max(0.005, self.bound * 0.7)


def kill_runs(test, tree, moments, seed, before_each, after_each=None):
    """Runs the program in tree again and again, each run killed at the
    moment `moments` gives unless it ended first, until KILLS runs were
    killed or TIME_LIMIT seconds have passed. before_each() comes before
    every run, after_each(context) after it; a run that ended on its own
    must have ended with 0. Returns the number of runs killed."""
    started = time.monotonic()
    kills = 0
    for attempt in range(KILLS * 2):
        if kills >= KILLS or time.monotonic() - started > TIME_LIMIT:
            break
        before_each()
        delay = moments.next()
        status = run_killed(tree.path, kill_after=delay)
        moments.ended(status is None)
        context = "seed %d, run %d, kill after %.4f s" % (seed, attempt, delay)
        if status is None:
            kills += 1
        else:
            test.assertEqual(status, EX_OK, context)
        if after_each is not None:
            after_each(context)
    return kills


def seed_for(test):
    seed = int(os.environ.get("CRASH_SEED", time.time_ns() % 1000000))
    print("\n%s seed %d (CRASH_SEED to repeat)" % (test, seed))
    return seed


def plain_message(number):
    return ("X-Spool-Marker %d\r\n"
            "From: sender@example.org\r\nTo: rcpt%d@example.org\r\n"
            "Subject: crash %d\r\nMessage-ID: <%d@crash.example>\r\n\r\n"
            "%s"
            ".a line that starts with a period\r\n"
            "end of message %d\r\n"
            % (number, number, number, number,
               "".join("line %d of message %d, some text to fill it\r\n" % (i, number)
                       for i in range(40)), number))


def as_stored(spool_text):
    """What the server stores of a plain spool file: everything after the
    marker line, dot-stuffing undone."""
    return spool_text.split("\r\n", 1)[1].encode("latin-1")


class PlainSpoolCrashTest(unittest.TestCase):
    MESSAGES = 200

    def fill(self, tree, first):
        texts = {}
        for number in range(first, first + self.MESSAGES):
            # Four-digit names: m????.out; a later batch reuses free names.
            name = "spool/M%04d.OUT" % (number % 10000)
            texts[number] = plain_message(number)
            tree.write(name, texts[number])
        return texts

    def test_killed_runs_lose_no_message(self):
        seed = seed_for("PlainSpoolCrashTest")
        moments = KillMoments(random.Random(seed), 0.3)
        with SmtpServer() as server, Tree() as tree:
            tree.write("wattcp.cfg", config(server.port, "HELO=example.org"))
            expected = self.fill(tree, 1)

            def refill():
                if not tree.listdir("spool"):
                    expected.update(self.fill(tree, max(expected) + 1))

            kills = kill_runs(self, tree, moments, seed, refill)
            print("PlainSpoolCrashTest: %d runs killed, %d messages" % (kills, len(expected)))
            self.assertGreaterEqual(kills, 50)

            for _ in range(FINAL_RUNS):
                if not tree.listdir("spool"):
                    break
                self.assertEqual(run_killed(tree.path), EX_OK)
            self.assertEqual(tree.listdir("spool"), [], "seed %d: the spool is not empty" % seed)

            received = {}
            for message in server.messages:
                data = message["data"]
                match = re.search(rb"\r\nSubject: crash (\d+)\r\n", b"\r\n" + data)
                self.assertIsNotNone(match, "seed %d: the server stored a stranger" % seed)
                number = int(match.group(1))
                self.assertEqual(data, as_stored(expected[number]),
                                 "seed %d: message %d stored incomplete" % (seed, number))
                received[number] = received.get(number, 0) + 1
            lost = sorted(set(expected) - set(received))
            self.assertEqual(lost, [], "seed %d: messages lost" % seed)
            print("PlainSpoolCrashTest: %d delivered twice" %
                  sum(1 for count in received.values() if count > 1))


class QueueAndGatewayCrashTest(unittest.TestCase):
    """A KA9Q tree with two local groups whose new articles arrive before
    every run; the runs queue them and deliver the jobs in the same run, and
    are killed at random moments of either. The gateway alone under kills is
    the news tests' GatewayCrashTest; here the kills also fall between a
    delivery and the deletion of the job's two files."""

    def test_killed_runs_lose_no_article(self):
        from test_news import QUEUE, ROOT, article, expected_message, news_tree

        seed = seed_for("QueueAndGatewayCrashTest")
        moments = KillMoments(random.Random(seed), 0.25)
        articles = {"club": ("0\r\n", range(1, 31)), "misc": ("0\r\n", range(1, 21))}
        every = {(g, n) for g, (_, numbers) in articles.items() for n in numbers}
        highest = {g: max(numbers) for g, (_, numbers) in articles.items()}
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, articles)

            def new_articles():
                for group in highest:
                    for number in range(highest[group] + 1, highest[group] + 3):
                        tree.write("%s/%s/%d" % (ROOT, group, number), article(group, number))
                        every.add((group, number))
                    highest[group] += 2

            kills = kill_runs(self, tree, moments, seed, new_articles,
                              lambda context: self.check_queue(tree, QUEUE, context))
            print("QueueAndGatewayCrashTest: %d runs killed, %d articles" % (kills, len(every)))
            self.assertGreaterEqual(kills, 50)

            for _ in range(FINAL_RUNS):
                self.assertEqual(run_killed(tree.path), EX_OK)
                if not [n for n in tree.listdir(QUEUE) if n.lower().endswith(".txt")]:
                    break
            delivered = set()
            for message in server.messages:
                match = re.search(rb"\r\nSubject: (\w+) (\d+)\r\n", message["data"])
                self.assertIsNotNone(match, "seed %d: the server stored a stranger" % seed)
                group, number = match.group(1).decode(), int(match.group(2))
                self.assertEqual(message["data"], expected_message(group, number),
                                 "seed %d: a half-written job was sent" % seed)
                delivered.add((group, number))
            self.assertEqual(sorted(every - delivered), [], "seed %d: articles lost" % seed)
            # What the killed runs left (temporaries, their job locks, an
            # envelope whose message was deleted) went with the next run.
            self.assertEqual(tree.listdir(QUEUE), ["sequence.seq"], "seed %d" % seed)
            for group in highest:
                left = [n for n in tree.listdir("%s/%s" % (ROOT, group)) if n.startswith(".")]
                self.assertEqual(left, [], "seed %d" % seed)

    def check_queue(self, tree, queue, context):
        names = {n.lower() for n in tree.listdir(queue)}
        for name in names:
            if name.endswith(".txt"):
                self.assertIn(name[:-4] + ".wrk", names, "%s: %s without its .wrk" % (context, name))


if __name__ == "__main__":
    unittest.main()
