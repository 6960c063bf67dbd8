"""Sending through a submission server as a mail provider runs one: TLS by
STARTTLS or from the first byte, the certificate verified against a
certificate authority made by the test (or pinned), AUTH with a secret
from a private file or a command.

The servers: Debian's aiosmtpd (tls_harness.SubmissionServer), a real
Postfix run privately on a loopback port with Cyrus sasldb
(tls_harness.PostfixServer), and scripted peers for what no honest server
does (bytes behind the 220 to STARTTLS, STARTTLS withheld or refused).
Every case checks the bytes delivered, the exit status, what stayed in the
spool and that the secret, in any encoding the session could give it,
appears nowhere in the output.
"""

import base64
import os
import re
import shutil
import time
import unittest

from harness import (EX_NOPERM, EX_OK, EX_PROTOCOL, Conversation, Peer, Tree, config,
                     run_spoolsend, SOURCE_DIR)
from tls_harness import (LOOPBACK, OTHER_NAME, SERVER_NAME, PostfixServer, SubmissionServer,
                         TestCa, starttls_reply)
import test_unattended

USER = "jo@example.org"
SECRET = "Tr0ub4dor&3 not-for-the-screen"
TOKEN = "ya29.a0-bearer-token-for-the-test"

MESSAGES = {
    "m0001.out": "jo@example.org\r\nFrom: jo@example.org\r\nTo: ann@example.net\r\n"
                 "Subject: first\r\n\r\nover TLS\r\n.dot-stuffed line\r\n",
    "m0002.out": "jo@example.org\r\nFrom: jo@example.org\r\nTo: bob@example.net\r\n"
                 "Subject: second\r\n\r\nthe same session\r\n",
}
ITEMS = sorted(MESSAGES)


def delivered_form(item):
    """The message as a server stores it: the spool file less its first
    line (the sender)."""
    return MESSAGES[item].split("\r\n", 1)[1].encode("latin-1")


def b64(text):
    return base64.b64encode(text.encode("utf-8"))


def secret_forms(secret=SECRET, user=USER):
    """The secret as it could leak: as it is, and base64 the way each AUTH
    mechanism sends it."""
    return [secret.encode("utf-8"), b64(secret), b64("\0%s\0%s" % (user, secret)),
            b64("user=%s\x01auth=Bearer %s\x01\x01" % (user, secret)),
            b64("n,a=%s,\x01auth=Bearer %s\x01\x01" % (user, secret))]


def smtp_lines(conversation):
    """The lines a peer that speaks no TLS got in the clear: those before
    the first that is not text, where the client's TLS handshake begins (a
    ClientHello's first byte is 0x16; its random bytes may hold LFs, and so
    empty or text-like "lines", after it)."""
    lines = []
    for line in conversation.commands:
        if not re.fullmatch(rb"[\x20-\x7e]+", line):
            break
        lines.append(line)
    return lines


def fingerprint_on_screen(text):
    """The SHA-256 the reason line offers for $tls_pin=, colons removed,
    lower case."""
    match = re.search(r"SHA-256 ([0-9A-Fa-f:]{64,95})", text)
    return match.group(1).replace(":", "").lower() if match else None


class SubmissionCase(unittest.TestCase):
    """A test CA for the class; a tree per run with the two messages, the
    secret in a private file `pw` and the token command `token`."""

    @classmethod
    def setUpClass(cls):
        cls.ca = TestCa()

    @classmethod
    def tearDownClass(cls):
        cls.ca.cleanup()

    def make_tree(self, port, *lines, host=LOOPBACK):
        tree = Tree({"wattcp.cfg": config(port, "HELO=pc.example.org", *lines, host=host),
                     "pw": SECRET + "\n", "token": "#!/bin/sh\necho '%s'\n" % TOKEN,
                     **{"spool/" + name: text for name, text in MESSAGES.items()}})
        os.chmod(os.path.join(tree.path, "pw"), 0o600)
        os.chmod(os.path.join(tree.path, "token"), 0o700)
        self.addCleanup(tree.cleanup)
        return tree

    def run_tree(self, tree):
        # A key ends the error screen's countdown at once.
        return run_spoolsend(tree.path, stdin=b"x", timeout=60)

    def assert_no_secret(self, output, secrets=None):
        for form in secrets or secret_forms() + secret_forms(TOKEN):
            self.assertNotIn(form, output)

    def assert_kept(self, tree):
        self.assertEqual(tree.listdir("spool"), ITEMS)
        for name in ITEMS:
            self.assertEqual(tree.read("spool/" + name), MESSAGES[name].encode("latin-1"))

    def tls_lines(self, mode, pin=None):
        """TLS verified against the test CA, or with `pin` (a pin is the
        whole trust: naming a CA beside it is a configuration error)."""
        return ["$tls=" + mode, "$tls_pin=" + pin if pin else "$tls_ca=" + self.ca.ca]

    def auth_lines(self, mechanism="auto", source="file:pw"):
        return ["$auth_user=" + USER, "$auth=" + mechanism, "$auth_secret=" + source]


class AiosmtpdSubmission(SubmissionCase):

    def test_verified_tls_and_auth_deliver_every_item_in_one_session(self):
        cases = [  # mode, $auth=, secret source, mechanism the server saw, what it checked
            ("starttls", "auto", "file:pw", "PLAIN", SECRET),
            ("starttls", "plain", "file:pw", "PLAIN", SECRET),
            ("starttls", "login", "file:pw", "LOGIN", SECRET),
            ("implicit", "auto", "file:pw", "PLAIN", SECRET),
            ("implicit", "login", "cmd:echo '%s'" % SECRET, "LOGIN", SECRET),
            ("starttls", "xoauth2", "cmd:./token", "XOAUTH2", TOKEN),
            ("implicit", "oauthbearer", "cmd:./token", "OAUTHBEARER", TOKEN),
        ]
        for mode, mechanism, source, seen, secret in cases:
            with self.subTest(mode=mode, auth=mechanism):
                with SubmissionServer(self.ca.good, mode, users={USER: SECRET},
                                      token=TOKEN) as server:
                    tree = self.make_tree(server.port, *self.tls_lines(mode),
                                          *self.auth_lines(mechanism, source))
                    result = self.run_tree(tree)
                self.assertEqual(result.status, EX_OK, result.text)
                self.assertEqual(server.auths, [(seen, USER, secret)])
                self.assertEqual(sorted(m["data"] for m in server.messages),
                                 [delivered_form(name) for name in ITEMS])
                self.assertEqual([m["login"] for m in server.messages], [USER, USER])
                self.assertEqual(tree.listdir("spool"), [])
                self.assertIn("certificate verified", result.text)
                if seen == "LOGIN":   # the command, then each answer hidden
                    self.assertIn("\nAUTH LOGIN\n334 VXNlciBOYW1lAA==\n(hidden)\n", result.text)
                    self.assertIn("\n334 UGFzc3dvcmQA\n(hidden)\n", result.text)
                else:
                    self.assertIn("\nAUTH %s (credentials hidden)\n" % seen, result.text)
                self.assert_no_secret(result.stdout + result.stderr)

    def test_a_refused_auth_ends_the_run_77_with_every_item_kept(self):
        for mode, mechanism in [("starttls", "plain"), ("implicit", "login")]:
            with self.subTest(mode=mode, auth=mechanism):
                with SubmissionServer(self.ca.good, mode, users={USER: SECRET},
                                      refuse=True) as server:
                    tree = self.make_tree(server.port, *self.tls_lines(mode),
                                          *self.auth_lines(mechanism))
                    result = self.run_tree(tree)
                self.assertEqual(result.status, EX_NOPERM, result.text)
                # One try, no loop through other mechanisms or secrets.
                self.assertEqual(server.auths, [(mechanism.upper(), USER, SECRET)])
                self.assertEqual(server.messages, [])
                self.assertIn("535", result.text)
                self.assert_kept(tree)
                self.assert_no_secret(result.stdout + result.stderr)

    def test_certificates_that_do_not_verify_end_the_run_76_before_auth(self):
        ca = self.ca
        cases = [  # certificate, pin, extra lines, what the reason line says
            ("self_signed", None, [], "self-signed"),
            ("wrong_name", None, [],
             "the certificate is for %s, expected %s" % (OTHER_NAME, LOOPBACK)),
            ("expired", None, [], "expired on 2020-01-02"),
            ("good", None, ["$tls_name=" + OTHER_NAME], "expected %s" % OTHER_NAME),
            ("good", ca.self_signed.sha256, [], "pin"),
        ]
        for mode in ("starttls", "implicit"):
            for name, pin, extra, reason in cases:
                certificate = getattr(ca, name)
                with self.subTest(mode=mode, certificate=name, pin=pin, extra=extra):
                    with SubmissionServer(certificate, mode, users={USER: SECRET}) as server:
                        tree = self.make_tree(server.port, *self.tls_lines(mode, pin), *extra,
                                              *self.auth_lines())
                        result = self.run_tree(tree)
                    self.assertEqual(result.status, EX_PROTOCOL, result.text)
                    self.assertIn(reason, result.text)
                    self.assertEqual(fingerprint_on_screen(result.text), certificate.sha256,
                                     result.text)
                    self.assertEqual(server.auths, [])
                    self.assertEqual(server.messages, [])
                    self.assert_kept(tree)
                    self.assert_no_secret(result.stdout + result.stderr)

    def test_a_pin_or_the_name_given_accepts_the_certificate(self):
        ca = self.ca
        cases = [  # certificate, pin, extra lines
            (ca.self_signed, ca.self_signed.sha256_colons, []),
            (ca.self_signed, ca.self_signed.sha256, []),
            # A pin is the whole trust: an expired certificate pinned is taken.
            (ca.expired, ca.expired.sha256_colons.lower(), []),
            (ca.good, None, ["$tls_name=" + SERVER_NAME]),
        ]
        for certificate, pin, extra in cases:
            with self.subTest(pin=pin, extra=extra):
                with SubmissionServer(certificate, "starttls", users={USER: SECRET}) as server:
                    tree = self.make_tree(server.port, *self.tls_lines("starttls", pin), *extra,
                                          *self.auth_lines())
                    result = self.run_tree(tree)
                self.assertEqual(result.status, EX_OK, result.text)
                self.assertEqual(sorted(m["data"] for m in server.messages),
                                 [delivered_form(name) for name in ITEMS])
                self.assertEqual(tree.listdir("spool"), [])
                self.assert_no_secret(result.stdout + result.stderr)

    def test_the_submission_example_delivers_when_pointed_at_the_server(self):
        example = os.path.join(SOURCE_DIR, "examples", "submission")
        with SubmissionServer(self.ca.good, "starttls", users={USER: SECRET}) as server:
            tree = Tree()
            self.addCleanup(tree.cleanup)
            shutil.rmtree(tree.path)
            shutil.copytree(example, tree.path)
            with open(os.path.join(example, "wattcp.cfg"), "rb") as f:
                documented = f.read()
            # The first line with a key counts: these take the place of the
            # provider's name, the system trust and the user's secret file.
            tree.write("wattcp.cfg", "".join(line + "\r\n" for line in [
                "$link=tcp:127.0.0.1:%d" % server.port, "$tls_ca=" + self.ca.ca,
                "$tls_name=" + SERVER_NAME, "$auth_user=" + USER,
                "$auth_secret=file:pw"]).encode() + documented)
            tree.write("pw", SECRET + "\n")
            os.chmod(os.path.join(tree.path, "pw"), 0o600)
            queued = tree.listdir("spool")
            result = self.run_tree(tree)
        self.assertEqual(result.status, EX_OK, result.text)
        self.assertEqual(len(server.messages), len(queued))
        self.assertEqual(server.auths, [("PLAIN", USER, SECRET)])
        self.assertIn(b"$tls=starttls", documented)
        self.assertEqual(tree.listdir("spool"), [])


@unittest.skipIf(PostfixServer.unavailable(), PostfixServer.unavailable())
class PostfixSubmission(SubmissionCase):
    """Postfix with STARTTLS required, SASL AUTH (Cyrus sasldb) required
    before any mail, delivering to a Maildir."""

    def test_starttls_and_sasl_deliver(self):
        for mechanism in ("auto", "plain", "login"):
            with self.subTest(auth=mechanism):
                with PostfixServer(self.ca.good, {USER.split("@")[0]: SECRET}) as postfix:
                    tree = self.make_tree(postfix.port, *self.tls_lines("starttls"),
                                          "$auth_user=" + USER.split("@")[0],
                                          "$auth=" + mechanism, "$auth_secret=file:pw")
                    result = self.run_tree(tree)
                    stored = postfix.delivered(len(ITEMS))
                    log = postfix.log()
                self.assertEqual(result.status, EX_OK, result.text + log)
                self.assertEqual(tree.listdir("spool"), [])
                self.assertIn("250", result.text)
                self.assertEqual(len(stored), len(ITEMS), log)
                for name in ITEMS:
                    self.assert_stored_by_postfix(delivered_form(name), stored)
                for message in stored:
                    self.assertIn(b"with ESMTPSA", message)   # TLS and AUTH, says Postfix
                self.assert_no_secret(result.stdout + result.stderr,
                                      secret_forms(SECRET, USER.split("@")[0]))

    def assert_stored_by_postfix(self, sent, stored):
        """`sent` is among the Maildir's messages as Postfix stores it: LF
        line ends, its trace headers above, a Message-Id and a Date added
        to a header without them, the body as it was."""
        head, body = sent.replace(b"\r\n", b"\n").split(b"\n\n", 1)
        found = [message for message in stored if message.endswith(b"\n\n" + body)]
        self.assertEqual(len(found), 1, (sent, stored))
        lines = found[0].split(b"\n\n", 1)[0].split(b"\n")
        for line in head.split(b"\n"):
            self.assertIn(line, lines)

    def test_a_wrong_password_ends_the_run_77_after_one_try(self):
        with PostfixServer(self.ca.good, {"jo": "another password"}) as postfix:
            tree = self.make_tree(postfix.port, *self.tls_lines("starttls"), "$auth_user=jo",
                                  "$auth_secret=file:pw")
            result = self.run_tree(tree)
            log = postfix.log()
            stored = postfix.delivered(0, timeout=0)
        self.assertEqual(result.status, EX_NOPERM, result.text + log)
        self.assertIn("535", result.text)
        self.assertEqual(log.count("authentication failed"), 1, log)
        self.assertEqual(stored, [])
        self.assert_kept(tree)
        self.assert_no_secret(result.stdout + result.stderr, secret_forms(SECRET, "jo"))


class ScriptedTlsPeers(SubmissionCase):
    """Servers that try to have the session go on in the clear, or to put
    words in the server's mouth before TLS starts."""

    def offering(self, *capabilities):
        lines = ["peer.example.net"] + list(capabilities)
        return "".join("250%s%s\r\n" % ("-" if i < len(lines) - 1 else " ", line)
                       for i, line in enumerate(lines))

    def run_peer(self, conversation, *lines):
        with Peer(conversation) as peer:
            tree = self.make_tree(peer.port, *lines)
            result = self.run_tree(tree)
        return result, tree, peer

    def test_bytes_behind_the_220_to_starttls_are_never_answered(self):
        handshakes = []
        for injected in (b"250 injected\r\n",
                         b"250-AUTH PLAIN\r\n250 injected\r\n",
                         b"250 injected"):   # no line end yet
            with self.subTest(injected=injected):
                # After the handshake the peer would take anything: a client
                # that read the injected line as its EHLO reply goes on.
                conversation = Conversation({
                    "EHLO": [self.offering("STARTTLS"), self.offering("AUTH PLAIN LOGIN")],
                    "STARTTLS": starttls_reply(self.ca.good, b"220 go ahead\r\n" + injected,
                                               handshakes),
                    "AUTH": "235 ok"})
                result, tree, peer = self.run_peer(conversation, *self.tls_lines("starttls"),
                                                   *self.auth_lines())
                self.assertEqual(result.status, EX_PROTOCOL, result.text)
                self.assertEqual(conversation.commands, [b"EHLO pc.example.org", b"STARTTLS"])
                self.assertIn("injected", result.text)
                self.assertNotRegex(result.text, r"(?m)^TLS started:")
                self.assertNotIn(True, handshakes)
                self.assert_kept(tree)
                self.assert_no_secret(bytes(peer.received) + result.stdout + result.stderr)

    def test_bytes_after_the_client_looked_are_never_answered_either(self):
        # The client looks for bytes behind the 220 without waiting; what a
        # server sends only later arrives where the handshake reads TLS, and
        # the handshake fails on it (or, on a slow machine, the look finds
        # it): either way nothing is answered by it and nothing follows.
        handshakes = []
        late = starttls_reply(self.ca.good, b"250 injected\r\n", handshakes)

        def reply(session):
            if not session.send(b"220 go ahead\r\n"):
                return False
            time.sleep(0.3)
            return late(session)

        conversation = Conversation({
            "EHLO": [self.offering("STARTTLS"), self.offering("AUTH PLAIN LOGIN")],
            "STARTTLS": reply, "AUTH": "235 ok"})
        result, tree, peer = self.run_peer(conversation, *self.tls_lines("starttls"),
                                           *self.auth_lines())
        self.assertEqual(result.status, EX_PROTOCOL, result.text)
        self.assertEqual(conversation.commands, [b"EHLO pc.example.org", b"STARTTLS"])
        self.assertNotRegex(result.text, r"(?m)^TLS started:")
        self.assertNotIn(True, handshakes)
        self.assert_kept(tree)
        self.assert_no_secret(bytes(peer.received) + result.stdout + result.stderr)

    def test_no_starttls_no_tls_nothing_in_the_clear(self):
        cases = [  # replies, commands the peer should have had, words of the reason
            ({"EHLO": self.offering("AUTH PLAIN LOGIN", "SIZE 1000000")},
             [b"EHLO pc.example.org"], "offers no STARTTLS"),
            ({"EHLO": self.offering("STARTTLS"), "STARTTLS": "454 4.7.0 TLS not available"},
             [b"EHLO pc.example.org", b"STARTTLS"], "refused STARTTLS"),
            ({"EHLO": self.offering("STARTTLS"), "STARTTLS": "502 5.5.1 not here"},
             [b"EHLO pc.example.org", b"STARTTLS"], "refused STARTTLS"),
            # Without EHLO there is no STARTTLS: no falling back to HELO.
            ({"EHLO": "500 5.5.2 what?"}, [b"EHLO pc.example.org"], "EHLO"),
            # A 220 and then no TLS from the server: the handshake fails.
            ({"EHLO": self.offering("STARTTLS"), "STARTTLS": "220 go ahead"},
             [b"EHLO pc.example.org", b"STARTTLS"], ""),
        ]
        for replies, commands, reason in cases:
            with self.subTest(replies=replies):
                conversation = Conversation(replies)
                result, tree, peer = self.run_peer(conversation, *self.tls_lines("starttls"),
                                                   *self.auth_lines())
                self.assertEqual(result.status, EX_PROTOCOL, result.text)
                self.assertEqual([c for c in smtp_lines(conversation) if c != b"QUIT"], commands,
                                 result.text)
                self.assertIn(reason, result.text)
                self.assertNotRegex(result.text, r"(?m)^TLS started:")
                self.assert_kept(tree)
                self.assert_no_secret(bytes(peer.received) + result.stdout + result.stderr)

    def test_implicit_tls_to_a_server_in_the_clear_sends_nothing(self):
        conversation = Conversation()
        result, tree, peer = self.run_peer(conversation, *self.tls_lines("implicit"),
                                           *self.auth_lines())
        self.assertEqual(result.status, EX_PROTOCOL, result.text)
        self.assertEqual(smtp_lines(conversation), [])
        self.assert_kept(tree)
        self.assert_no_secret(bytes(peer.received) + result.stdout + result.stderr)

    def test_no_auth_offered_after_tls_ends_the_run_76(self):
        conversation = Conversation({
            "EHLO": [self.offering("STARTTLS", "AUTH PLAIN"), self.offering("SIZE 1000000")],
            "STARTTLS": starttls_reply(self.ca.good)})
        result, tree, peer = self.run_peer(conversation, *self.tls_lines("starttls"),
                                           *self.auth_lines())
        self.assertEqual(result.status, EX_PROTOCOL, result.text)
        self.assertIn("TLS started", result.text)
        self.assertEqual([c for c in conversation.commands if c != b"QUIT"],
                         [b"EHLO pc.example.org", b"STARTTLS", b"EHLO pc.example.org"])
        self.assert_kept(tree)
        self.assert_no_secret(bytes(peer.received) + result.stdout + result.stderr)


@unittest.skipUnless(shutil.which("unshare") and os.geteuid() == 0,
                     "the system log is read in a private mount namespace: needs root and "
                     "unshare(1)")
class SecretsNeverInTheLog(SubmissionCase):

    def test_the_log_names_tls_and_the_user_never_the_secret(self):
        for refuse, status in [(False, EX_OK), (True, EX_NOPERM)]:
            with self.subTest(refuse=refuse):
                with SubmissionServer(self.ca.good, "starttls", users={USER: SECRET},
                                      refuse=refuse) as server:
                    tree = self.make_tree(server.port, *self.tls_lines("starttls"),
                                          *self.auth_lines("login"))
                    result, lines = test_unattended.SystemLogLines.run_logged(self, tree)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertRegex(lines[0], r"^start: .*, tls=.*, auth_user=%s$" % USER)
                self.assert_no_secret("\n".join(lines).encode("latin-1"))
                self.assert_no_secret(result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
