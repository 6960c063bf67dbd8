"""The TLS link exactly as the README and the manual page show it, against a
TLS endpoint of the test's own: socat OPENSSL-LISTEN on port 465 in front
of a willing SMTP peer, with certificates made here by openssl req.

The documented line connects to smtp.example.org:465. So that it can run
as it stands, the program runs in a network and mount namespace of its
own (unshare), where the name is 127.0.0.1 in a private /etc/hosts and the
TLS endpoint has port 465 to itself; a Unix socket carries the plain SMTP
out to the peer in the test's namespace. A certificate for the right name
signed by the test's CA delivers; a self-signed one and one for another
name end the run before a byte reaches the peer.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import (EX_OK, EX_TEMPFAIL, SOURCE_DIR, SPOOLSEND, USER_NAMESPACES, Conversation, Peer,
                     Tree, require)

SERVER_NAME = "smtp.example.org"
MESSAGE = "me@example.org\r\nFrom: me@example.org\r\nTo: you@example.net\r\n\r\nover TLS\r\n"

# Inside the namespaces: loopback up, the private hosts file, the TLS
# endpoint on 465 passing the plain session to the Unix socket, then the
# program; the endpoint is ended with the run. 01D1 is port 465 in the
# namespace's own /proc/net/tcp, 0A a listening socket.
INSIDE = r"""
hosts=$1 cert=$2 key=$3 socket=$4 program=$5
ip link set lo up && mount --bind "$hosts" /etc/hosts || exit 90
socat OPENSSL-LISTEN:465,bind=127.0.0.1,reuseaddr,fork,cert="$cert",key="$key",verify=0 \
    UNIX-CONNECT:"$socket" 2>/dev/null &
endpoint=$!
tries=0
until grep -q ':01D1 00000000:0000 0A' /proc/net/tcp; do
    tries=$((tries + 1)); [ $tries -gt 200 ] && exit 91
    sleep 0.05
done
"$program"
status=$?
kill $endpoint
wait $endpoint
exit $status
"""


def documented_links():
    """The openssl line of the README and of the manual page."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        readme = re.findall(r"`(exec:openssl s_client [^`]*)`", f.read())
    with open(os.path.join(SOURCE_DIR, "doc", "spoolsend.1"), encoding="utf-8") as f:
        page = re.findall(r"^\$link=(exec:openssl s_client .*)$", f.read(), re.M)
    return readme, [line.replace("\\-", "-") for line in page]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(directory):
    """ca.pem; right.pem (the server's name, signed by the CA); other.pem
    (another name, signed by the CA); self.pem (the right name, signed by
    itself). Each with its .key."""
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"]
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem",
            "-subj", "/CN=spoolsend test CA", cwd=directory)
    leaf = ["-addext", "basicConstraints=critical,CA:FALSE"]
    for name, host, signer in [("right", SERVER_NAME, True), ("other", "other.example.org", True),
                               ("self", SERVER_NAME, False)]:
        ca = ["-CA", "ca.pem", "-CAkey", "ca.key"] if signer else []
        openssl("req", "-x509", *ca, *key, "-keyout", name + ".key", "-out", name + ".pem",
                "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host, *leaf,
                cwd=directory)


class DocumentedTlsLink(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require(USER_NAMESPACES)
        cls.certs = tempfile.mkdtemp(prefix="spoolsend-tls-")
        make_certificates(cls.certs)
        with open(os.path.join(cls.certs, "hosts"), "w", encoding="ascii") as f:
            f.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % SERVER_NAME)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, ignore_errors=True)

    def test_readme_and_manual_page_show_the_same_verifying_line(self):
        readme, page = documented_links()
        expected = ("exec:openssl s_client -quiet -verify_return_error -verify_hostname %s "
                    "-connect %s:465" % (SERVER_NAME, SERVER_NAME))
        self.assertEqual(readme, [expected])
        self.assertIn(expected, page)

    def run_documented_line(self, certificate):
        """The run with the README's line, -CAfile naming the test's CA as
        the documentation says for a CA outside the system store."""
        (line,), _ = documented_links()
        link = line + " -CAfile " + os.path.join(self.certs, "ca.pem")
        conversation = Conversation()
        socket_path = os.path.join(self.certs, "smtp.sock")
        with Peer(conversation) as peer, Tree({
                "wattcp.cfg": "$link=%s\r\nsockdelay=10\r\n" % link,
                "spool/m0001.out": MESSAGE}) as tree:
            bridge = subprocess.Popen(
                ["socat", "UNIX-LISTEN:%s,fork,unlink-early" % socket_path,
                 "TCP:127.0.0.1:%d" % peer.port], stderr=subprocess.DEVNULL)
            try:
                result = subprocess.run(
                    ["unshare", "-rnm", "sh", "-c", INSIDE, "sh", os.path.join(self.certs, "hosts"),
                     os.path.join(self.certs, certificate + ".pem"),
                     os.path.join(self.certs, certificate + ".key"), socket_path, SPOOLSEND],
                    cwd=tree.path, input=b"x", capture_output=True, timeout=60)
            finally:
                bridge.terminate()
                bridge.wait()
            return result, conversation, peer.connections, tree.listdir("spool")

    def test_certificate_for_the_right_name_from_the_ca_delivers(self):
        result, conversation, _, left = self.run_documented_line("right")
        output = result.stdout.decode("latin-1") + result.stderr.decode("latin-1")
        self.assertEqual(result.returncode, EX_OK, output)
        self.assertEqual(len(conversation.accepted), 1, output)
        self.assertIn(b"over TLS", conversation.accepted[0])
        self.assertEqual(left, [])

    def test_certificates_that_do_not_verify_end_the_run_with_nothing_sent(self):
        for certificate in ["self", "other"]:
            with self.subTest(certificate=certificate):
                result, conversation, connections, left = self.run_documented_line(certificate)
                output = result.stdout.decode("latin-1") + result.stderr.decode("latin-1")
                self.assertEqual(result.returncode, EX_TEMPFAIL, output)
                self.assertIn("Data Link Error!", output)
                self.assertEqual(connections, 0, output)
                self.assertEqual(conversation.commands, [])
                self.assertEqual(left, ["m0001.out"])


if __name__ == "__main__":
    unittest.main()
