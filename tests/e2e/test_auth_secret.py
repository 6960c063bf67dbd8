"""The AUTH secret and the session's keys, as the real program reads them. A
secret file that is not the user's own private regular file, or a secret
command that fails, ends the run with status 78 before any connection (the
peer records none), the spool as it was; the secret's text appears neither
on the screen, nor on standard error, nor in the system log. --list names
the link, TLS and the AUTH user, and runs no secret command."""

import os
import unittest

from harness import EX_CONFIG, EX_OK, MOUNT_NAMESPACE, Peer, Tree, config, needs, run_spoolsend
import test_unattended

SECRET = "hunter2-not-for-your-eyes"
MESSAGE = "x\r\nFrom: jo@example.org\r\nTo: ann@example.net\r\n\r\nHi\r\n"
STARTTLS_USER = ("$tls=starttls", "$tls_name=smtp.example.org", "$auth_user=jo@example.org")


def secret_tree(peer, source, *extra):
    return Tree({"wattcp.cfg": config(peer.port, "popuser=jo@example.org", *STARTTLS_USER,
                                      "$auth_secret=" + source, *extra),
                 "spool/m0001.out": MESSAGE})


class SecretRefusedBeforeConnecting(unittest.TestCase):

    def refused(self, prepare, source, reason):
        """A run whose secret source `prepare(tree)` set up: exit 78, the
        reason on the screen, no connection, the item kept, no secret shown."""
        with Peer(lambda session: None) as peer, secret_tree(peer, source) as tree:
            prepare(tree)
            result = run_spoolsend(tree.path, stdin=None, timeout=20)
            self.assertEqual(peer.connections, 0)
            self.assertEqual(tree.read("spool/m0001.out").decode("latin-1"), MESSAGE)
        self.assertEqual(result.status, EX_CONFIG, result.text)
        self.assertIn("Configuration error in wattcp.cfg: $auth_secret= " + reason, result.text)
        self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)
        return result

    def write_secret(self, tree, mode, name="pw"):
        tree.write(name, SECRET + "\n")
        os.chmod(os.path.join(tree.path, name), mode)

    def test_a_file_others_may_read_or_change(self):
        for mode in (0o640, 0o604, 0o620):
            with self.subTest(mode=oct(mode)):
                self.refused(lambda tree: self.write_secret(tree, mode), "file:pw",
                             "file pw is open to group or others (mode %04o); chmod 600 it" % mode)

    @unittest.skipUnless(os.geteuid() == 0, "only root can give a file to another user")
    def test_another_users_file(self):
        def prepare(tree):
            self.write_secret(tree, 0o600)
            os.chown(os.path.join(tree.path, "pw"), 65534, 65534)
        self.refused(prepare, "file:pw", "file pw belongs to another user; it must be your own")

    def test_a_fifo_is_refused_without_waiting_for_a_writer(self):
        result = self.refused(lambda tree: os.mkfifo(os.path.join(tree.path, "pw"), 0o600),
                              "file:pw", "file pw is a FIFO, not a regular file")
        self.assertLess(result.elapsed, 10)

    def test_a_missing_file(self):
        self.refused(lambda tree: None, "file:pw",
                     "file pw cannot be read: No such file or directory")

    def test_a_failing_command_is_named_by_its_status_never_its_output(self):
        # What the command writes to standard error is the user's to see.
        result = self.refused(lambda tree: None,
                              "cmd:echo %s; echo helper complains >&2; exit 3" % SECRET,
                              "command ended with exit status 3")
        self.assertIn(b"helper complains", result.stderr)

    def test_a_command_with_no_output(self):
        self.refused(lambda tree: None, "cmd:true", "command gave no output")


@needs(MOUNT_NAMESPACE)
class SecretNeverInTheLog(unittest.TestCase):

    def test_the_start_line_names_tls_and_the_user_and_no_line_holds_the_secret(self):
        with Peer(lambda session: None) as peer, secret_tree(peer, "file:pw") as tree:
            tree.write("pw", SECRET + "\n")
            os.chmod(os.path.join(tree.path, "pw"), 0o644)
            result, lines = test_unattended.SystemLogLines.run_logged(self, tree)
            self.assertEqual(peer.connections, 0)
        self.assertEqual(result.returncode, EX_CONFIG, result.stdout)
        self.assertEqual(lines[0], "start: dir=%s, link=tcp:127.0.0.1:%d, tls=starttls, "
                                   "auth_user=jo@example.org" % (os.path.realpath(tree.path),
                                                                 peer.port))
        self.assertRegex(lines[-1], r"^end: .*exit 78")
        for line in lines:
            self.assertNotIn(SECRET, line)


class ListHead(unittest.TestCase):

    def test_list_names_tls_and_the_user_and_runs_no_secret_command(self):
        with Peer(lambda session: None) as peer, secret_tree(
                peer, "cmd:touch ran; echo " + SECRET, "domainslist=example.org") as tree:
            result = run_spoolsend(tree.path, ["--list"], stdin=None)
            self.assertEqual(peer.connections, 0)
            self.assertFalse(tree.exists("ran"), "the listing ran the secret command")
        self.assertEqual(result.status, EX_OK, result.text)
        head = result.text.split("\n\n")[0].splitlines()
        self.assertEqual(head, [
            "link            tcp:127.0.0.1:%d" % peer.port,
            "HELO domain     example.org (sent with EHLO)",
            "default sender  jo@example.org",
            "TLS             starttls, name smtp.example.org, trust system",
            "AUTH user       jo@example.org (auto, secret from a command)"])
        self.assertNotIn(SECRET, result.text)


if __name__ == "__main__":
    unittest.main()
