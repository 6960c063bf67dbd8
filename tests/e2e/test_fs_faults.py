"""File-system faults: a spool file, configuration or article that cannot be
read, a spool that cannot be changed, a spool file that the run could not
delete once sent, and a queue directory that is full or a group pointer
that cannot be rewritten while the gateway writes its jobs.
A spool file that cannot be read or deleted is passed over with a notice
(exit 69); a gateway fault stops its group with a notice and the delivery
follows (69); the others end with fatal error 0 (exit 70) after a line naming the file
and the reason. No half-written job is ever visible, and a group pointer
never moves past an article whose job is not complete.

Permissions do not stop root, so as root the unreadable-file cases run the
program as the user nobody (setpriv), and the full and read-only queue
directories are small tmpfs mounts; cases skip with the reason when the host
allows neither."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import (AS_NOBODY, EX_CONFIG, EX_OK, EX_SOFTWARE, EX_UNAVAILABLE, NOBODY, RUN_AS_NOBODY,
                     SPOOLSEND, TMPFS_MOUNTS, ScriptedPeer, Tree, missing, require, run_measured)

# A FIFO or a device read as a file would hold the run for ever: such a
# case ends within this many seconds or fails.
NOT_REGULAR_LIMIT = 20
IS_ROOT = os.geteuid() == 0
QUEUE = "nos/mqueue"
GROUP = "nos/news/club"

MESSAGE = ("marker\r\nFrom: a@example.org\r\nTo: b@example.org\r\nSubject: s\r\n\r\n"
           "body\r\n")
MAILTO = "To: club@example.org From: news@example.org Reply-To: jo@example.org\r\nr1@example.org\r\n"


def article(number, body_lines=3):
    return ("Path: bbs!jo\r\nFrom: jo@example.org\r\nNewsgroups: local.club\r\n"
            "Subject: article %d\r\n\r\n" % number +
            "".join("line %d of article %d\r\n" % (i, number) for i in range(body_lines)))


class NobodyProgram:
    """A copy of the program in a directory the user nobody can reach (the
    build tree may sit below a home directory that nobody cannot enter),
    and whether setpriv can run it as nobody. A host where nothing can run
    as nobody skips the calling test with its reason."""

    path = None
    usable = None

    @classmethod
    def get(cls):
        require(RUN_AS_NOBODY)
        if cls.usable is None:
            directory = tempfile.mkdtemp(prefix="spoolsend-nobody-")
            os.chmod(directory, 0o755)
            cls.path = os.path.join(directory, "spoolsend")
            shutil.copy2(SPOOLSEND, cls.path)
            os.chmod(cls.path, 0o755)
            probe = subprocess.run(AS_NOBODY + [cls.path, "--version"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.usable = probe.returncode == 0
        return cls.path if cls.usable else None

    @classmethod
    def remove(cls):
        if cls.path:
            shutil.rmtree(os.path.dirname(cls.path), ignore_errors=True)
            cls.path, cls.usable = None, None


def open_to_everyone(path):
    """The tree readable and writable by nobody; the faults are set after."""
    for directory, dirs, files in os.walk(path):
        os.chmod(directory, 0o777)
        for name in files:
            os.chmod(os.path.join(directory, name), 0o666)


class Mount:
    """A small tmpfs on `path` (an empty directory); `mounted` is False when
    the host does not allow it."""

    def __init__(self, path, size_kib, read_only=False):
        options = "size=%dk,mode=0777" % size_kib + (",ro" if read_only else "")
        self.path = path
        self.mounted = missing(TMPFS_MOUNTS) is None and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", options, "tmpfs", path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.mounted:
            subprocess.run(["umount", "-l", self.path], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


class FileSystemFaultTest(unittest.TestCase):

    def assert_error_zero(self, result, name, reason):
        """Exit 70 and "Error in program!" after a line that matches the
        regular expression `name` and gives `reason`."""
        text = result.text
        self.assertEqual(result.status, EX_SOFTWARE, text)
        self.assertIn("Error in program!", text)
        named = [line for line in text.splitlines() if re.search(name, line)]
        self.assertTrue(named, "no line names %s:\n%s" % (name, text))
        self.assertTrue(any(re.search(reason, line) for line in named),
                        "the line naming %s gives no reason %r:\n%s" % (name, reason, text))

    def run_program(self, tree):
        return run_measured(tree.path, stdin=b"x", timeout=60)

    # Files that cannot be read.

    def test_configuration_that_is_no_regular_file(self):
        # A FIFO would hold the run (and the run lock) for ever; a directory
        # has nothing to read. Either is the user's to fix.
        makers = {"FIFO": os.mkfifo, "directory": os.makedirs}
        for kind, make in makers.items():
            with self.subTest(kind), ScriptedPeer() as peer, \
                    Tree({"spool/M0001.OUT": MESSAGE}) as tree:
                make(os.path.join(tree.path, "wattcp.cfg"))
                result = run_measured(tree.path, stdin=b"x", timeout=NOT_REGULAR_LIMIT)
                self.assertEqual(result.status, EX_CONFIG, result.text)
                self.assertIn("Configuration error: cannot open wattcp.cfg: a %s, not a regular "
                              "file\n" % kind, result.text)
                self.assertEqual(peer.connections, 0)
                self.assertEqual(tree.read("spool/M0001.OUT"), MESSAGE.encode())

    @classmethod
    def tearDownClass(cls):
        NobodyProgram.remove()

    def run_with_unreadable(self, tree, name, mode=None):
        """Runs the program with tree/name unreadable for it: as nobody when
        the test runs as root, which permissions do not stop. A directory
        keeps its write and search rights: its names can be looked up and
        made, only not listed. `mode` gives other rights instead."""
        command, program = None, None
        if IS_ROOT:
            program = NobodyProgram.get()
            if program is None:
                self.skipTest("root ignores permissions and setpriv cannot run the program "
                              "as nobody")
            open_to_everyone(tree.path)
            command = AS_NOBODY
        path = os.path.join(tree.path, name)
        is_directory = os.path.isdir(path)
        os.chmod(path, mode if mode is not None else 0o333 if is_directory else 0o000)
        try:
            return run_measured(tree.path, stdin=b"x", timeout=60, command=command,
                                program=program)
        finally:
            os.chmod(path, 0o755 if is_directory else 0o644)

    def test_configuration_without_read_permission(self):
        with ScriptedPeer() as peer, Tree({"spool/M0001.OUT": MESSAGE}) as tree:
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\n" % peer.port)
            result = self.run_with_unreadable(tree, "wattcp.cfg")
            self.assert_error_zero(result, r"wattcp\.cfg", "ermission denied")
            self.assertEqual(peer.received, b"", "nothing may reach the server")
            self.assertEqual(tree.read("spool/M0001.OUT"), MESSAGE.encode())

    def test_spool_directory_without_read_permission(self):
        # A directory that cannot be listed, taken for an empty spool, would
        # end the run with success while every item waits.
        with ScriptedPeer() as peer, Tree({"spool/M0001.OUT": MESSAGE}) as tree:
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port)
            result = self.run_with_unreadable(tree, "spool")
            self.assert_error_zero(result, r"spool", "ermission denied")
            self.assertEqual(tree.read("spool/M0001.OUT"), MESSAGE.encode())
            self.assertNotIn(b"DATA", peer.received)

    def test_spool_file_without_read_permission_is_passed_over(self):
        # The unreadable item is met first; the two after it are delivered.
        with ScriptedPeer() as peer, Tree() as tree:
            names = ["M0001.OUT", "M0002.OUT", "M0003.OUT"]
            for name in names:
                tree.write("spool/" + name, MESSAGE)
            first = [n for n in os.listdir(os.path.join(tree.path, "spool")) if n in names][0]
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port)
            result = self.run_with_unreadable(tree, "spool/" + first)
            self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
            self.assertIn("Passing over spool\\%s: cannot open spool\\%s: Permission denied\n"
                          % (first, first), result.text)
            self.assertEqual(peer.received.count(b"\r\nDATA\r\n"), 2, result.text)
            self.assertEqual(tree.listdir("spool"), [first])
            os.chmod(os.path.join(tree.path, "spool", first), 0o644)
            self.assertEqual(tree.read("spool/" + first), MESSAGE.encode())

    # FIFOs and devices where files are read: never opened for reading, so
    # the run ends in time and frees the run lock.

    NOT_REGULAR = {"FIFO": os.mkfifo,
                   "device": lambda path: os.symlink("/dev/zero", path)}

    def test_spool_items_that_are_no_regular_files_are_not_opened(self):
        # The search lists regular files only: the FIFO and the link to
        # /dev/zero are no items, and stay; the message beside them goes.
        with ScriptedPeer() as peer, Tree({"spool/M0003.OUT": MESSAGE}) as tree:
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port)
            for name, make in zip(["M0001.OUT", "M0002.OUT"], self.NOT_REGULAR.values()):
                make(os.path.join(tree.path, "spool", name))
            result = run_measured(tree.path, stdin=b"x", timeout=NOT_REGULAR_LIMIT)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(peer.received.count(b"\r\nDATA\r\n"), 1, result.text)
            self.assertEqual(tree.listdir("spool"), ["M0001.OUT", "M0002.OUT"])

    def test_queue_envelope_that_is_no_regular_file_is_passed_over(self):
        # Job 3's .wrk is met where the job's text is: the job is passed over
        # with the reason, job 5 beside it is delivered.
        envelope = "news@example.org\r\njo@example.org\r\nr1@example.org\r\n"
        text = "To: r1@example.org\r\nSubject: s\r\n\r\nbody\r\n"
        for kind, make in self.NOT_REGULAR.items():
            with self.subTest(kind), ScriptedPeer() as peer, Tree() as tree:
                nos = os.path.join(tree.path, "nos")
                tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\nka9q=%s\r\n"
                           % (peer.port, nos))
                tree.write(QUEUE + "/3.txt", text)
                make(os.path.join(tree.path, QUEUE, "3.wrk"))
                tree.write(QUEUE + "/5.txt", text)
                tree.write(QUEUE + "/5.wrk", envelope)
                result = run_measured(tree.path, stdin=b"x", timeout=NOT_REGULAR_LIMIT)
                self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                self.assertRegex(result.text, r"Passing over .*mqueue/3\.txt: cannot open "
                                 r".*mqueue/3\.wrk: a %s, not a regular file\n" % kind)
                self.assertEqual(peer.received.count(b"\r\nDATA\r\n"), 1, result.text)
                self.assertEqual(tree.listdir(QUEUE), ["3.txt", "3.wrk"])
                self.assertEqual(tree.read(QUEUE + "/3.txt"), text.encode())

    def test_gateway_files_that_are_no_regular_files(self):
        # An article that is a FIFO is passed over with a notice, and the
        # articles around it are mailed; a FIFO for the group's pointer or
        # mailto file stops the group, as one that cannot be read does.
        articles = {1: article(1), 2: article(2), 3: article(3)}
        with ScriptedPeer() as peer, Tree() as tree:
            self.news_tree(tree, peer.port, articles)
            os.unlink(os.path.join(tree.path, GROUP, "2"))
            os.mkfifo(os.path.join(tree.path, GROUP, "2"))
            result = run_measured(tree.path, stdin=b"x", timeout=NOT_REGULAR_LIMIT)
            self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
            self.assertRegex(result.text, r"(?m)^News gateway: passing over .*club/2: a FIFO, not a "
                             r"regular file\n")
            self.assertIn("news articles not queued", result.text)
            self.assertEqual(self.pointer(tree), 3)
            self.assertEqual(peer.received.count(b"\r\nDATA\r\n"), 2, result.text)
            for number in (1, 3):
                self.assertIn(b"Subject: article %d\r\n" % number, peer.received)
        for name in ("pointer", "mailto"):
            with self.subTest(name), ScriptedPeer() as peer, Tree() as tree:
                self.news_tree(tree, peer.port, articles)
                os.unlink(os.path.join(tree.path, GROUP, name))
                os.mkfifo(os.path.join(tree.path, GROUP, name))
                result = run_measured(tree.path, stdin=b"x", timeout=NOT_REGULAR_LIMIT)
                self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                self.assert_group_stopped(result, r"club[\\/]%s: a FIFO, not a regular file" % name,
                                          "not a regular file")
                self.assertEqual(tree.listdir(QUEUE), [])
                self.assertNotIn(b"DATA", peer.received)


    # A spool that cannot be changed, found before the link is opened.

    def test_spool_directory_that_cannot_be_changed(self):
        # Delivered and then not deleted, the first item would go out again
        # on every run.
        with ScriptedPeer() as peer, Tree({"spool/M0001.OUT": MESSAGE}) as tree:
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port)
            result = self.run_with_unreadable(tree, "spool", mode=0o555)
            self.assert_error_zero(result, r"^spool directory spool\\ cannot be changed: ",
                                   "cannot create a file: (Read-only file system|Permission denied)")
            self.assertEqual(peer.connections, 0, "the link must not be opened")
            self.assertEqual(tree.listdir("spool"), ["M0001.OUT"])
            self.assertEqual(tree.read("spool/M0001.OUT"), MESSAGE.encode())

    def test_another_users_file_in_a_sticky_spool_is_passed_over_before_it_is_sent(self):
        # The spool is root's with the sticky bit, as a shared /var spool;
        # the run is nobody's. Delivered, daemon's file could not be deleted
        # and would go out again on every run: it is not sent. Nobody's own
        # file is sent and deleted.
        if not IS_ROOT:
            self.skipTest("files of two other users need root to make")
        program = NobodyProgram.get()
        if program is None:
            self.skipTest("setpriv cannot run the program as nobody")
        daemon = 1
        with ScriptedPeer() as peer, Tree({"spool/M0001.OUT": MESSAGE,
                                           "spool/M0002.OUT": MESSAGE.replace("b@", "c@")}) as tree:
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port)
            open_to_everyone(tree.path)
            spool = os.path.join(tree.path, "spool")
            os.chmod(spool, 0o1777)
            os.chown(os.path.join(spool, "M0001.OUT"), daemon, daemon)
            os.chown(os.path.join(spool, "M0002.OUT"), NOBODY, NOBODY)
            result = run_measured(tree.path, stdin=b"x", timeout=60, command=AS_NOBODY,
                                  program=program)
            self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
            self.assertIn("Passing over spool\\M0001.OUT: this run could not delete it: it belongs "
                          "to user %d and its directory has the sticky bit\n" % daemon, result.text)
            self.assertEqual(tree.listdir("spool"), ["M0001.OUT"])
            self.assertEqual(peer.commands.count(b"DATA"), 1)
            self.assertIn(b"RCPT TO:<c@example.org>", peer.commands)
            self.assertNotIn(b"RCPT TO:<b@example.org>", peer.commands)

    def test_an_immutable_spool_file_is_passed_over_before_it_is_sent(self):
        # Not even root may delete an immutable file (chattr +i).
        with ScriptedPeer() as peer, Tree({"spool/M0001.OUT": MESSAGE}) as tree:
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port)
            item = os.path.join(tree.path, "spool", "M0001.OUT")
            if not IS_ROOT or shutil.which("chattr") is None or subprocess.run(
                    ["chattr", "+i", item], stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("making a file immutable needs root, chattr and a file system "
                              "that has the attribute")
            try:
                result = self.run_program(tree)
            finally:
                subprocess.run(["chattr", "-i", item])
            self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
            self.assertIn("Passing over spool\\M0001.OUT: this run could not delete it: it is "
                          "immutable\n", result.text)
            self.assertNotIn(b"DATA", peer.commands)
            self.assertEqual(tree.listdir("spool"), ["M0001.OUT"])

    def test_missing_spool_directory_is_nothing_to_send(self):
        with ScriptedPeer() as peer, Tree() as tree:
            tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\n" % peer.port)
            result = self.run_program(tree)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(result.text.splitlines()[0], "No spool directory spool\\: nothing to send")
            self.assertFalse(tree.exists("spool"))

    # The news gateway writing jobs.

    def news_tree(self, tree, port, articles, pointer="0\r\n"):
        tree.write("wattcp.cfg", "$link=tcp:127.0.0.1:%d\r\nsockdelay=10\r\nka9q=%s\r\n"
                   "popuser=jo@example.org\r\n" % (port, os.path.join(tree.path, "nos")))
        tree.write("nos/news/pointer", "local.club %s\r\n" % os.path.join(tree.path, GROUP))
        tree.write(GROUP + "/pointer", pointer)
        tree.write(GROUP + "/mailto", MAILTO)
        for number, text in articles.items():
            tree.write("%s/%d" % (GROUP, number), text)
        os.makedirs(os.path.join(tree.path, QUEUE), exist_ok=True)

    def assert_queue_sound(self, tree, queued_articles):
        """Only complete jobs are visible: every .txt has its .wrk and holds
        the whole article; no temporary file is left."""
        names = tree.listdir(QUEUE)
        for name in names:
            self.assertTrue(re.fullmatch(r"(\d+\.(txt|wrk)|sequence\.seq)", name, re.I),
                            "a stray file in the queue: %s (%s)" % (name, names))
            if name.lower().endswith(".txt"):
                self.assertIn(name[:-4] + ".wrk", names)
                text = tree.read(QUEUE + "/" + name)
                number = int(re.search(rb"Subject: article (\d+)", text).group(1))
                self.assertTrue(text.endswith(article(number, queued_articles[number])
                                              .split("\r\n\r\n", 1)[1].encode()),
                                "job %s is not whole" % name)

    def pointer(self, tree):
        return int(tree.read(GROUP + "/pointer"))

    def jobs_for(self, tree):
        found = set()
        for name in tree.listdir(QUEUE):
            if name.lower().endswith(".txt"):
                text = tree.read(QUEUE + "/" + name)
                found.add(int(re.search(rb"Subject: article (\d+)", text).group(1)))
        return found

    def assert_group_stopped(self, result, name, reason):
        """One notice line for the group, naming the file and the reason,
        then the session with the server: the gateway blocked nothing."""
        text = result.text
        notices = [line for line in text.splitlines() if line.startswith("News gateway: group ")]
        self.assertEqual(len(notices), 1, text)
        self.assertRegex(notices[0], name)
        self.assertRegex(notices[0], reason)
        self.assertIn("Quit...", text)
        self.assertNotIn("Error in program!", text)

    def test_queue_directory_that_fills_up(self):
        # Three small articles fit; the fourth is too big for what is left.
        # Its job is taken out again, the three are mailed, the fourth and
        # fifth wait for a later run.
        lines = {1: 3, 2: 3, 3: 3, 4: 4000, 5: 3}
        articles = {n: article(n, count) for n, count in lines.items()}
        with ScriptedPeer() as peer, Tree() as tree:
            self.news_tree(tree, peer.port, articles)
            require(TMPFS_MOUNTS)
            with Mount(os.path.join(tree.path, QUEUE), 64) as mount:
                if not mount.mounted:
                    self.skipTest("mounting a small tmpfs needs root and a host that allows it")
                result = self.run_program(tree)
                self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                self.assert_group_stopped(result, r"mqueue[\\/]\d+\.txt", "No space left")
                self.assertEqual(tree.listdir(QUEUE), ["sequence.seq"])
                self.assertEqual(self.pointer(tree), 3)
                self.assertEqual(peer.received.count(b"\r\nDATA\r\n"), 3)
                for number in (1, 2, 3):
                    self.assertIn(b"Subject: article %d\r\n" % number, peer.received)

    def test_read_only_queue_directory(self):
        articles = {1: article(1), 2: article(2)}
        with ScriptedPeer() as peer, Tree() as tree:
            self.news_tree(tree, peer.port, articles)
            queue = os.path.join(tree.path, QUEUE)
            if IS_ROOT:
                require(TMPFS_MOUNTS)
                mount = Mount(queue, 64, read_only=True)
                if not mount.mounted:
                    self.skipTest("a read-only tmpfs needs root and a host that allows mounts")
            else:
                os.chmod(queue, 0o555)
                mount = None
            try:
                # Found before the gateway writes anything and before the link.
                result = self.run_program(tree)
                self.assert_error_zero(result, r"^spool directory .*mqueue[\\/] cannot be changed: ",
                                       "cannot create a file: (Read-only file system|Permission denied)")
                self.assertEqual(tree.listdir(QUEUE), [])
                self.assertEqual(tree.read(GROUP + "/pointer"), b"0\r\n")
                self.assertEqual(peer.received, b"")
            finally:
                if mount:
                    mount.__exit__()
                else:
                    os.chmod(queue, 0o755)

    def test_queue_directory_that_cannot_be_listed(self):
        # Taken for an empty queue, it would give out the number of the job
        # already there and write over its files.
        envelope = "news@example.org\r\njo@example.org\r\nold@example.org\r\n"
        message = "To: old@example.org\r\nSubject: the old job\r\n\r\nold\r\n"
        with ScriptedPeer() as peer, Tree() as tree:
            self.news_tree(tree, peer.port, {1: article(1)})
            tree.write(QUEUE + "/2.wrk", envelope)
            tree.write(QUEUE + "/2.txt", message)
            # Found before the gateway and the link.
            result = self.run_with_unreadable(tree, QUEUE)
            self.assert_error_zero(result, r"^spool directory .*mqueue[\\/] cannot be changed: ",
                                   "cannot list it: Permission denied")
            self.assertEqual(tree.read(QUEUE + "/2.wrk"), envelope.encode())
            self.assertEqual(tree.read(QUEUE + "/2.txt"), message.encode())
            self.assertEqual(sorted(tree.listdir(QUEUE)), ["2.txt", "2.wrk"])
            self.assertEqual(self.pointer(tree), 0)
            self.assertEqual(peer.received, b"")

    def test_group_pointer_that_cannot_be_rewritten(self):
        # The group directory is made read-only once its files are in place.
        # The pointer is found unwritable before any job is written, so no
        # run ever queues the group's articles (three runs: no job at all).
        articles = {1: article(1), 2: article(2)}
        with ScriptedPeer() as peer, Tree() as tree:
            group = os.path.join(tree.path, GROUP)
            os.makedirs(group)
            require(TMPFS_MOUNTS)
            with Mount(group, 64) as mount:
                if not mount.mounted:
                    self.skipTest("a tmpfs for the group needs root and a host that allows mounts")
                self.news_tree(tree, peer.port, articles)
                if subprocess.run(["mount", "-o", "remount,ro", group]).returncode != 0:
                    self.skipTest("the group's tmpfs cannot be made read-only")
                for _ in range(3):
                    result = self.run_program(tree)
                    self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
                    self.assert_group_stopped(result, r"club[\\/]pointer",
                                              "(Read-only file system|ermission denied)")
                    self.assertEqual(tree.listdir(QUEUE), [])
                    self.assertEqual(tree.read(GROUP + "/pointer"), b"0\r\n")
                self.assertNotIn(b"DATA", peer.received)

    def test_article_that_cannot_be_read(self):
        # The first article is queued and mailed; the gateway stops the group
        # at the second, which waits with the third for a later run.
        articles = {1: article(1), 2: article(2), 3: article(3)}
        with ScriptedPeer() as peer, Tree() as tree:
            self.news_tree(tree, peer.port, articles)
            result = self.run_with_unreadable(tree, GROUP + "/2")
            self.assertEqual(result.status, EX_UNAVAILABLE, result.text)
            self.assert_group_stopped(result, r"club[\\/]2\b", "ermission denied")
            self.assertEqual(tree.listdir(QUEUE), ["sequence.seq"])
            self.assertEqual(self.pointer(tree), 1)
            self.assertEqual(peer.received.count(b"\r\nDATA\r\n"), 1)
            self.assertIn(b"Subject: article 1\r\n", peer.received)

if __name__ == "__main__":
    unittest.main()
