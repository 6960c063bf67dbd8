"""The news-to-mail gateway run by the real program: new articles of local
groups of a KA9Q tree become queue jobs and are mailed in the same run; a
gateway killed at any moment loses no article and never shows half a job."""

import collections
import os
import random
import re
import shutil
import signal
import subprocess
import time
import unittest

from harness import (EX_DATAERR, EX_OK, EX_TEMPFAIL, EX_UNAVAILABLE, SPOOLSEND, SmtpServer, Tree,
                     closed_port, config, fat_like_env, run_killed, run_measured, run_spoolsend)
from test_fs_faults import AS_NOBODY, NobodyProgram, open_to_everyone

ENDINGS = (signal.SIGKILL, signal.SIGTERM, signal.SIGINT, signal.SIGHUP)

ROOT = "nos"
QUEUE = ROOT + "/mqueue"
SENDER = "jo@mail.example.org"
SENDER_LINES = ("popuser=jo", "host=mail", "domainslist=example.org")

# Two local groups and one that is not local. Each mailto gives the
# message's To, From and Reply-To, then the recipients.
GROUPS = {
    "club": {
        "line": "local.club   %s/club",
        "mailto": "To: club@example.org From: Club <club@example.org> "
                  "Reply-To: club-reply@example.org\r\n"
                  "To: ann@example.net\r\n"
                  "\r\n"
                  "   bob@example.net  \r\n",
        "to": "club@example.org", "from": "Club <club@example.org>",
        "reply_to": "club-reply@example.org",
        "recipients": ["ann@example.net", "bob@example.net"],
    },
    "misc": {
        "line": "local.misc %s/misc third-field",
        "mailto": "To: misc@example.org From:misc@example.org Reply-To:\r\n"
                  " To: carl@example.net\r\n",
        "to": "misc@example.org", "from": "misc@example.org", "reply_to": "",
        "recipients": ["carl@example.net"],
    },
}


def article(group, number):
    return ("Path: bbs!jo\r\n"
            "From: jo@example.org\r\n"
            "Newsgroups: local.%s\r\n"
            "Subject: %s %d\r\n"
            "Lines: 2\r\n"
            "\r\n"
            "Article %d of %s.\r\n"
            ".a line that starts with a period\r\n" % (group, group, number, number, group))


def expected_message(group, number):
    g = GROUPS[group]
    # An empty Reply-To of the mailto file gives no field at all.
    reply_to = "Reply-To: %s\r\n" % g["reply_to"] if g["reply_to"] else ""
    return ("To: %s\r\nFrom: %s\r\n%sSubject: %s %d\r\n\r\n"
            "Article %d of %s.\r\n.a line that starts with a period\r\n"
            % (g["to"], g["from"], reply_to, group, number, number, group)).encode()


def expected_envelope(group):
    g = GROUPS[group]
    return "".join(line + "\r\n" for line in [g["from"], SENDER] + g["recipients"]).encode()


def news_tree(tree, link_port, articles):
    """A KA9Q tree: `articles` maps each group to (pointer line, numbers)."""
    root = os.path.join(tree.path, ROOT)
    lines = ["comp.other %s/other" % root]
    for group, (pointer, numbers) in articles.items():
        lines.append(GROUPS[group]["line"] % root)
        tree.write("%s/%s/pointer" % (ROOT, group), pointer)
        tree.write("%s/%s/mailto" % (ROOT, group), GROUPS[group]["mailto"])
        for number in numbers:
            tree.write("%s/%s/%d" % (ROOT, group, number), article(group, number))
    tree.write(ROOT + "/other/pointer", "0\r\n")
    tree.write(ROOT + "/other/mailto", GROUPS["club"]["mailto"])
    tree.write(ROOT + "/other/1", article("other", 1))
    tree.write(ROOT + "/news/pointer", "".join(line + "\r\n" for line in lines))
    os.makedirs(os.path.join(tree.path, QUEUE), exist_ok=True)
    tree.write("wattcp.cfg", config(link_port, "ka9q=" + root, *SENDER_LINES))


def job_files(tree):
    return [n for n in tree.listdir(QUEUE) if n.lower().endswith((".txt", ".wrk"))]


class NewsToMailTest(unittest.TestCase):
    def test_new_articles_of_two_groups_are_mailed_in_the_same_run(self):
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, {"club": ("0041\r\n", [40, 41, 42, 43, 44, 46]),
                                          "misc": ("0\r\n", [1, 2])})
            result = run_spoolsend(tree.path)
            self.assertEqual(result.status, EX_OK, result.text)
            got = sorted((m["data"], m["mail_from"], tuple(m["rcpt_tos"]))
                         for m in server.messages)
            want = sorted([(expected_message("club", n), SENDER,
                            tuple(GROUPS["club"]["recipients"])) for n in (42, 43, 44)] +
                          [(expected_message("misc", n), SENDER,
                            tuple(GROUPS["misc"]["recipients"])) for n in (1, 2)])
            self.assertEqual(got, want)
            self.assertEqual(job_files(tree), [])
            self.assertEqual(tree.read(ROOT + "/club/pointer"), b"44\r\n")
            self.assertEqual(tree.read(ROOT + "/misc/pointer"), b"2\r\n")
            self.assertEqual(tree.read(ROOT + "/other/pointer"), b"0\r\n")
            # The gateway itself shows nothing: the first line is the greeting.
            self.assertTrue(result.text.startswith("220 "), result.text)

            # A second run finds nothing new and sends nothing.
            result = run_spoolsend(tree.path)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(len(server.messages), 5)

    def test_article_with_ctrl_z_inside_is_mailed_whole(self):
        # The DOS end mark after the last line is dropped; a Ctrl-Z with
        # text after it is text. An article of NUL bytes only has nothing
        # to mail and is passed over like an empty one.
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, {"misc": ("0\r\n", [])})
            tree.write(ROOT + "/misc/1", article("misc", 1).replace(
                "Article 1 of misc.", "Article 1\x1a of misc.") + "\x1a\r\n\x1a")
            tree.write(ROOT + "/misc/2", "\0\0\0")
            tree.write(ROOT + "/misc/3", article("misc", 3))
            result = run_spoolsend(tree.path)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(sorted(m["data"] for m in server.messages), sorted([
                expected_message("misc", 1).replace(b"Article 1 of", b"Article 1\x1a of"),
                expected_message("misc", 3)]))
            self.assertEqual(tree.read(ROOT + "/misc/pointer"), b"3\r\n")

    def test_numbers_past_16_bits_are_queued_and_mailed(self):
        # A job that a KA9Q station numbered 40000 and article 40000 of a
        # group: both are mailed in one run, the new job numbered after the
        # station's.
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, {"club": ("39999\r\n", [40000])})
            tree.write(QUEUE + "/40000.wrk", "bbs\r\nsysop@bbs.example.org\r\ndan@example.net\r\n")
            station_job = b"Subject: from the station\r\n\r\nqueued by NOS\r\n"
            tree.write(QUEUE + "/40000.txt", station_job.decode())
            tree.write(QUEUE + "/sequence.seq", "40000\r\n")
            result = run_spoolsend(tree.path)
            self.assertEqual(result.status, EX_OK, result.text)
            got = sorted((m["data"], m["mail_from"], tuple(m["rcpt_tos"])) for m in server.messages)
            self.assertEqual(got, sorted([
                (station_job, "sysop@bbs.example.org", ("dan@example.net",)),
                (expected_message("club", 40000), SENDER, tuple(GROUPS["club"]["recipients"]))]))
            self.assertIn("Sending: 40002.txt", result.text)
            self.assertEqual(tree.read(ROOT + "/club/pointer"), b"40000\r\n")
            self.assertEqual(tree.read(QUEUE + "/sequence.seq"), b"40002\r\n")
            self.assertEqual(job_files(tree), [])

    def test_run_that_queues_the_last_article_number_tells_so(self):
        # Article 2147483647 is mailed, and the same run gives the notice
        # that nothing can follow it and ends 69, as every later run does.
        notice = (r"^News gateway: group .*club: news pointer at the last article number "
                  r"2147483647: .*club/pointer$")
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, {"club": ("2147483646\r\n", [2147483647])})
            for run in range(2):
                result = run_spoolsend(tree.path, stdin=b"x")
                self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                self.assertRegex(result.text.splitlines()[0], notice)
                self.assertEqual([m["data"] for m in server.messages],
                                 [expected_message("club", 2147483647)], "run %d" % run)
                self.assertEqual(tree.read(ROOT + "/club/pointer"), b"2147483647\r\n")
                self.assertEqual(job_files(tree), [])

    def test_failing_group_stops_alone_and_the_delivery_follows(self):
        # The group's notice comes first; the other group is queued and
        # mailed; error 4 follows the delivery for a bad mailto file.
        root_pointer = ROOT + "/club/pointer"
        cases = [
            ("bad mailto", "0\r\n", "Reply-To: x@example.org\r\nann@example.net\r\n", EX_DATAERR,
             r"club[\\/]mailto: no valid address line$"),
            ("pointer at the last article number", "2147483647\r\n", None, EX_UNAVAILABLE,
             r"news pointer at the last article number 2147483647: .*club/pointer$"),
        ]
        for name, pointer, mailto, status, notice in cases:
            with self.subTest(name), SmtpServer() as server, Tree() as tree:
                news_tree(tree, server.port, {"club": (pointer, [1]), "misc": ("0\r\n", [1])})
                if mailto is not None:
                    tree.write(ROOT + "/club/mailto", mailto)
                result = run_spoolsend(tree.path, stdin=b"x")
                self.assertEqual(result.status, status, result.text)
                lines = result.text.splitlines()
                self.assertTrue(lines[0].startswith("News gateway: group "), result.text)
                self.assertRegex(lines[0], notice)
                self.assertEqual([m["data"] for m in server.messages], [expected_message("misc", 1)])
                self.assertEqual(tree.read(root_pointer), pointer.encode())
                self.assertEqual(tree.read(ROOT + "/misc/pointer"), b"1\r\n")
                self.assertEqual(job_files(tree), [])
                if status == EX_DATAERR:
                    at = result.text.index("Quit...")
                    self.assertRegex(result.text[at:], r"\n[^\n]*club[\\/]mailto\n\a\n"
                                     r"News-to-Mail Error\. Check Syntax in file mailto!")


    def test_group_directory_that_cannot_be_read_is_told_and_stops_the_group(self):
        # A group whose directory cannot be looked into is named with the
        # reason by --list and by the run, which stops that group alone: the
        # other group is mailed, the run ends 69.
        cases = [("a file", "Not a directory"), ("may not be searched", "Permission denied")]
        for name, reason in cases:
            with self.subTest(name), SmtpServer() as server, Tree() as tree:
                news_tree(tree, server.port, {"club": ("0\r\n", [1]), "misc": ("0\r\n", [1])})
                club = os.path.join(tree.path, ROOT, "club")
                command, program = None, None
                if name == "a file":
                    shutil.rmtree(club)
                    tree.write(ROOT + "/club", "0\r\n")
                else:
                    program = NobodyProgram.get()
                    if program is None:
                        self.skipTest("needs root and setpriv(1) to run as nobody")
                    self.addCleanup(NobodyProgram.remove)
                    command = AS_NOBODY
                    open_to_everyone(tree.path)
                    os.chmod(club, 0)
                why = "cannot read directory %s: %s" % (club, reason)
                listed = run_measured(tree.path, ["--list"], command=command, program=program)
                self.assertEqual(listed.status, EX_OK, listed.text)
                self.assertIn("News gateway stops at local.club: %s\n" % why, listed.text)
                self.assertIn("News gateway: local.misc, 1 new article", listed.text)
                result = run_measured(tree.path, stdin=b"x", command=command, program=program)
                self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                self.assertEqual(result.text.splitlines()[0],
                                 "News gateway: group %s: %s" % (club, why), result.text)
                self.assertEqual([m["data"] for m in server.messages], [expected_message("misc", 1)])
                self.assertEqual(tree.read(ROOT + "/misc/pointer"), b"1\r\n")
                if name != "a file":
                    self.assertEqual(tree.read(ROOT + "/club/pointer"), b"0\r\n")


class FatLikeFileSystemTest(unittest.TestCase):
    """A tree on a file system without RENAME_NOREPLACE and hard links (FAT,
    exFAT, some FUSE mounts), stood for by a preloaded library that makes
    renameat2's flags fail with EINVAL and link with EPERM."""

    def test_articles_are_queued_and_mailed_without_renames_that_refuse(self):
        env = fat_like_env()
        if env is None:
            self.skipTest("the FAT-like shim is not built")
        with SmtpServer() as server, Tree() as tree:
            news_tree(tree, server.port, {"club": ("0\r\n", [1, 2, 3]), "misc": ("0\r\n", [1])})
            # A job another program left keeps its number and its files.
            tree.write(QUEUE + "/2.wrk", "bbs\r\nsysop@bbs.example.org\r\ndan@example.net\r\n")
            station_job = b"Subject: from the station\r\n\r\nqueued by NOS\r\n"
            tree.write(QUEUE + "/2.txt", station_job.decode())
            result = run_spoolsend(tree.path, stdin=b"x", env=env)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertNotIn("News gateway", result.text)
            got = sorted(m["data"] for m in server.messages)
            self.assertEqual(got, sorted([station_job] + [expected_message("club", n)
                                                          for n in (1, 2, 3)] +
                                         [expected_message("misc", 1)]))
            self.assertEqual(tree.read(ROOT + "/club/pointer"), b"3\r\n")
            self.assertEqual(tree.read(ROOT + "/misc/pointer"), b"1\r\n")
            self.assertEqual(tree.listdir(QUEUE), ["sequence.seq"])
            self.assertEqual(tree.read(QUEUE + "/sequence.seq"), b"10\r\n")


class SharedQueueTest(unittest.TestCase):
    """Two gateways at once into one queue: two KA9Q roots whose mqueue is
    the same directory, each with one local group. The link is a refused
    port, so each run ends right after its gateway."""

    ROUNDS = 5
    PER_ROUND = 40

    def test_two_gateways_at_once_put_every_article_in_exactly_one_job(self):
        port = closed_port()
        with Tree() as first, Tree() as second:
            trees = {"club": first, "misc": second}
            for group, tree in trees.items():
                news_tree(tree, port, {group: ("0\r\n", [])})
            queue = os.path.join(first.path, QUEUE)
            os.rmdir(os.path.join(second.path, QUEUE))
            os.symlink(queue, os.path.join(second.path, QUEUE))
            sequence = os.path.join(queue, "sequence.seq")
            seen = []
            every = set()
            for round_number in range(self.ROUNDS):
                for group, tree in trees.items():
                    for n in range(round_number * self.PER_ROUND + 1,
                                   (round_number + 1) * self.PER_ROUND + 1):
                        tree.write("%s/%s/%d" % (ROOT, group, n), article(group, n))
                        every.add((group, n))
                target = b"%d\r\n" % ((round_number + 1) * self.PER_ROUND)
                waiting = dict(trees)
                while waiting:
                    runs = {group: subprocess.Popen(
                        [SPOOLSEND], cwd=tree.path, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        for group, tree in waiting.items()}
                    while any(run.poll() is None for run in runs.values()):
                        try:
                            with open(sequence, "rb") as f:
                                seen.append(int(f.read() or b"0"))
                        except FileNotFoundError:
                            pass
                        time.sleep(0.001)
                    for group, run in runs.items():
                        self.assertEqual(run.wait(), EX_TEMPFAIL, group)
                    # A run that found the queue busy did nothing and is
                    # started again, as cron would.
                    waiting = {g: t for g, t in waiting.items()
                               if t.read("%s/%s/pointer" % (ROOT, g)) != target}

            queued = {}
            names = {n.lower(): n for n in os.listdir(queue)}
            numbers = []
            for lower, name in names.items():
                if not lower.endswith(".txt"):
                    continue
                numbers.append(int(lower[:-4]))
                with open(os.path.join(queue, name), "rb") as f:
                    message = f.read()
                match = re.search(rb"\r\nSubject: (\w+) (\d+)\r\n", message)
                key = (match.group(1).decode(), int(match.group(2)))
                self.assertNotIn(key, queued, "%s in %s and %s" % (key, queued.get(key), name))
                queued[key] = name
                self.assertEqual(message, expected_message(*key))
                with open(os.path.join(queue, names[lower[:-4] + ".wrk"]), "rb") as f:
                    self.assertEqual(f.read(), expected_envelope(key[0]), name)
            self.assertEqual(set(queued), every)
            self.assertEqual(sorted(n for n in names if n.endswith(".wrk")),
                             sorted(n[:-4] + ".wrk" for n in names if n.endswith(".txt")))
            self.assertEqual(seen, sorted(seen), "sequence.seq went backwards")
            with open(sequence, "rb") as f:
                self.assertEqual(int(f.read()), max(numbers))


class GatewayCrashTest(unittest.TestCase):
    """SIGKILL at random moments of the gateway, rerun after each kill.

    The link is a refused port, so every run ends right after the gateway
    (data link error) and the queue stays for the checks. After every kill:
    each .txt has its .wrk and both are complete, every written file is
    whole, and no group pointer has passed an article whose job is not in
    the queue. At the end every article is queued and, with delivery built,
    mailed at least once."""

    ARTICLES = {"club": ("0\r\n", range(1, 21)), "misc": ("0\r\n", range(1, 16))}
    KILLS = 40
    TIME_LIMIT = 60.0

    def run_gateway(self, cwd, kill_after=None):
        """One run; killed after kill_after seconds unless it ended first.
        Returns the exit status, or None when it was killed."""
        try:
            return run_killed(cwd, kill_after, timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the gateway did not finish")

    def check_queue(self, tree, context):
        queued = set()
        names = {n.lower(): n for n in tree.listdir(QUEUE)}
        for lower, name in names.items():
            if lower == "sequence.seq":
                self.assertRegex(tree.read(QUEUE + "/" + name), rb"^-?\d+\r\n$", context)
            if lower.endswith(".wrk"):
                # Also one whose .txt a kill kept from its place: whole.
                self.assertIn(tree.read(QUEUE + "/" + name),
                              [expected_envelope(g) for g in self.ARTICLES], context)
            if not lower.endswith(".txt"):
                continue
            envelope = lower[:-4] + ".wrk"
            self.assertTrue(envelope in names, "%s: %s without its .wrk" % (context, name))
            message = tree.read(QUEUE + "/" + name)
            match = re.search(rb"\r\nSubject: (\w+) (\d+)\r\n", message)
            self.assertIsNotNone(match, "%s: %s is not a whole job" % (context, name))
            group, number = match.group(1).decode(), int(match.group(2))
            self.assertEqual(message, expected_message(group, number), context)
            self.assertEqual(tree.read(QUEUE + "/" + names[envelope]),
                             expected_envelope(group), context)
            queued.add((group, number))
        for group in self.ARTICLES:
            pointer = tree.read("%s/%s/pointer" % (ROOT, group))
            self.assertRegex(pointer, rb"^-?\d+\r\n$", context)
            passed = {(group, n) for n in range(1, int(pointer) + 1)}
            self.assertEqual(passed - queued, set(), "%s: pointer of %s passed a lost article"
                             % (context, group))
        return queued

    def test_killed_gateway_loses_no_article(self):
        seed = int(os.environ.get("NEWS_CRASH_SEED", time.time_ns() % 1000000))
        print("\nGatewayCrashTest seed %d (NEWS_CRASH_SEED to repeat)" % seed)
        rng = random.Random(seed)
        started = time.monotonic()
        port = closed_port()
        every = {(g, n) for g, (_, numbers) in self.ARTICLES.items() for n in numbers}

        with Tree() as calibration:
            news_tree(calibration, port, self.ARTICLES)
            before = time.monotonic()
            self.assertEqual(self.run_gateway(calibration.path), EX_TEMPFAIL)
            whole_run = time.monotonic() - before
            self.assertEqual(self.check_queue(calibration, "calibration"), every)

        with Tree() as tree:
            news_tree(tree, port, self.ARTICLES)
            highest = {g: max(numbers) for g, (_, numbers) in self.ARTICLES.items()}
            kills = 0
            bound = whole_run
            for attempt in range(self.KILLS):
                if time.monotonic() - started > self.TIME_LIMIT:
                    break
                # New articles arrive before every run, so each run has
                # work to be killed in, also after one that finished.
                for group in highest:
                    for number in range(highest[group] + 1, highest[group] + 3):
                        tree.write("%s/%s/%d" % (ROOT, group, number), article(group, number))
                        every.add((group, number))
                    highest[group] += 2
                delay = rng.uniform(0, bound)
                status = self.run_gateway(tree.path, kill_after=delay)
                context = "seed %d, run %d, kill after %.4f s" % (seed, attempt, delay)
                if status is None:
                    kills += 1
                else:
                    self.assertEqual(status, EX_TEMPFAIL, context)
                    bound *= 0.7   # runs are shorter than the first one
                self.check_queue(tree, context)
            print("GatewayCrashTest: %d runs killed of %d, whole run %.3f s"
                  % (kills, attempt + 1, whole_run))
            self.assertGreater(kills, self.KILLS // 4)
            # A last run that is not killed finishes the queueing.
            self.assertEqual(self.run_gateway(tree.path), EX_TEMPFAIL)
            self.assertEqual(self.check_queue(tree, "seed %d, last run" % seed), every)

            with SmtpServer() as server:
                tree.write("wattcp.cfg", config(server.port, "ka9q=" + os.path.join(
                    tree.path, ROOT), *SENDER_LINES))
                result = run_spoolsend(tree.path, stdin=b"x")
                self.assertEqual(result.status, EX_OK, result.text)
                delivered = set()
                for message in server.messages:
                    match = re.search(rb"\r\nSubject: (\w+) (\d+)\r\n", message["data"])
                    delivered.add((match.group(1).decode(), int(match.group(2))))
                self.assertEqual(delivered, every)
                # Every job was delivered and deleted. A kill between the
                # renames of a job's .wrk and its .txt leaves that .wrk
                # alone; the spool loop never sees it, and it only keeps its
                # number from being given out again.
                self.assertEqual([n for n in job_files(tree) if n.endswith(".txt")], [])


class GatewayEndedAtAnyMomentTest(unittest.TestCase):
    """Runs of the gateway ended at random moments by SIGKILL or by one of
    the ending signals (SIGTERM, SIGINT, SIGHUP), half of them on a FAT-like
    file system, with new articles before every run. The link is a refused
    port, so the jobs stay in the queue: after every run each article has at
    most one job, and no pointer has passed an article without one. At the
    end every article has exactly one job, and a delivery run mails each
    exactly once."""

    ARTICLES = {"club": ("0\r\n", range(1, 41)), "misc": ("0\r\n", range(1, 31))}
    KILLS = 50
    TIME_LIMIT = 60.0

    def jobs_per_article(self, tree, context):
        jobs = collections.Counter()
        names = {n.lower(): n for n in tree.listdir(QUEUE)}
        for lower, name in names.items():
            if not lower.endswith(".txt"):
                continue
            envelope = lower[:-4] + ".wrk"
            self.assertIn(envelope, names, "%s: %s without its .wrk" % (context, name))
            message = tree.read(QUEUE + "/" + name)
            if message == b"" and lower[:-4] + ".lck" in names:
                # A name a killed run took on FAT, still under its lock; the
                # next run takes it back.
                continue
            match = re.search(rb"\r\nSubject: (\w+) (\d+)\r\n", message)
            self.assertIsNotNone(match, "%s: %s is not a whole job" % (context, name))
            group, number = match.group(1).decode(), int(match.group(2))
            self.assertEqual(message, expected_message(group, number), context)
            self.assertEqual(tree.read(QUEUE + "/" + names[envelope]),
                             expected_envelope(group), context)
            jobs[(group, number)] += 1
        doubled = sorted(key for key, count in jobs.items() if count > 1)
        self.assertEqual(doubled, [], "%s: articles queued twice" % context)
        for group in self.ARTICLES:
            pointer = int(tree.read("%s/%s/pointer" % (ROOT, group)))
            lost = sorted((group, n) for n in range(1, pointer + 1) if (group, n) not in jobs)
            self.assertEqual(lost, [], "%s: pointer of %s passed articles without jobs"
                             % (context, group))
        return jobs

    def test_every_article_is_queued_and_mailed_exactly_once(self):
        fat_like = fat_like_env()
        if fat_like is None:
            self.skipTest("the FAT-like shim is not built")
        seed = int(os.environ.get("NEWS_CRASH_SEED", time.time_ns() % 1000000))
        print("\nGatewayEndedAtAnyMomentTest seed %d (NEWS_CRASH_SEED to repeat)" % seed)
        rng = random.Random(seed)
        started = time.monotonic()
        port = closed_port()
        every = {(g, n) for g, (_, numbers) in self.ARTICLES.items() for n in numbers}
        highest = {g: max(numbers) for g, (_, numbers) in self.ARTICLES.items()}
        ended = collections.Counter()
        with Tree() as tree:
            news_tree(tree, port, self.ARTICLES)
            before = time.monotonic()
            self.assertEqual(run_killed(tree.path, timeout=30), EX_TEMPFAIL)
            bound = time.monotonic() - before
            runs = 0
            while sum(ended.values()) < self.KILLS and time.monotonic() - started < self.TIME_LIMIT:
                for group in highest:
                    for number in range(highest[group] + 1, highest[group] + 4):
                        tree.write("%s/%s/%d" % (ROOT, group, number), article(group, number))
                        every.add((group, number))
                    highest[group] += 3
                ending = rng.choice(ENDINGS)
                on_fat = rng.random() < 0.5
                delay = rng.uniform(0, bound)
                status = run_killed(tree.path, kill_after=delay, timeout=30, signal_number=ending,
                                    env=fat_like if on_fat else None)
                context = "seed %d, run %d, %s after %.4f s%s" % (
                    seed, runs, signal.Signals(ending).name, delay, " on FAT" if on_fat else "")
                runs += 1
                if status is None:
                    ended[signal.Signals(ending).name] += 1
                    bound = min(2.0, bound * 1.1)
                else:
                    self.assertEqual(status, EX_TEMPFAIL, context)
                    bound = max(0.002, bound * 0.7)
                self.jobs_per_article(tree, context)
            print("GatewayEndedAtAnyMomentTest: %d runs, ended by %s"
                  % (runs, ", ".join("%s %d" % item for item in sorted(ended.items()))))
            self.assertGreaterEqual(sum(ended.values()), self.KILLS // 2)
            # A run that is not ended queues what is left.
            self.assertEqual(run_killed(tree.path, timeout=30), EX_TEMPFAIL)
            jobs = self.jobs_per_article(tree, "seed %d, last run" % seed)
            self.assertEqual(set(jobs), every, "seed %d" % seed)

            with SmtpServer() as server:
                tree.write("wattcp.cfg", config(server.port, "ka9q=" + os.path.join(
                    tree.path, ROOT), *SENDER_LINES))
                result = run_spoolsend(tree.path, stdin=b"x")
                self.assertEqual(result.status, EX_OK, result.text)
                delivered = collections.Counter()
                for message in server.messages:
                    match = re.search(rb"\r\nSubject: (\w+) (\d+)\r\n", message["data"])
                    delivered[(match.group(1).decode(), int(match.group(2)))] += 1
                self.assertEqual(set(delivered), every, "seed %d" % seed)
                self.assertEqual([k for k, n in delivered.items() if n != 1], [],
                                 "seed %d: mailed more than once" % seed)
            print("GatewayEndedAtAnyMomentTest: %d articles, each queued and mailed once"
                  % len(every))
            self.assertEqual(tree.listdir(QUEUE), ["sequence.seq"], "seed %d" % seed)
            for group in highest:
                left = [n for n in tree.listdir("%s/%s" % (ROOT, group)) if n.startswith(".")]
                self.assertEqual(left, [], "seed %d" % seed)


if __name__ == "__main__":
    unittest.main()
