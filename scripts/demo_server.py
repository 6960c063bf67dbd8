#!/usr/bin/python3
"""A test SMTP server for scripts/demo.sh: Debian's aiosmtpd on a free
loopback port, storing every message it accepts in a Maildir.

    demo_server.py MAILDIR [--submission CA-DIR USER PASSWORD]

With --submission it is a submission server as a mail provider runs one:
STARTTLS required before MAIL, AUTH PLAIN or LOGIN as USER with PASSWORD
required after it. Its certificate (for 127.0.0.1 and localhost) comes
from a certificate authority made for the demo in CA-DIR, whose
certificate CA-DIR/ca.pem is what the client's $tls_ca= names.

Prints the port on its first line, then one line per accepted message
(envelope and the Maildir file), and runs until it is terminated."""

import logging
import mailbox
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class MaildirHandler:
    def __init__(self, path):
        self.maildir = mailbox.Maildir(path, create=True)

    async def handle_DATA(self, _server, session, envelope):
        key = self.maildir.add(envelope.original_content or envelope.content)
        login = " (AUTH as %s)" % session.auth_data if session.authenticated else ""
        print("stored %s: from <%s> to %s%s" % (
            key, envelope.mail_from, ", ".join("<%s>" % r for r in envelope.rcpt_tos), login),
            flush=True)
        return "250 OK stored as %s" % key


def free_loopback_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(directory):
    """A CA (ca.pem) and a server certificate from it (server.pem,
    server.key) for 127.0.0.1 and localhost, valid for two days; returns
    the server's ssl context."""
    os.makedirs(directory, exist_ok=True)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=spoolsend demo CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    openssl("req", "-new", *key, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost", cwd=directory)
    with open(os.path.join(directory, "server.ext"), "w", encoding="ascii") as f:
        f.write("basicConstraints = critical,CA:FALSE\n"
                "keyUsage = critical,digitalSignature\n"
                "extendedKeyUsage = serverAuth\n"
                "subjectAltName = IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem",
            cwd=directory)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(directory, "server.pem"),
                            os.path.join(directory, "server.key"))
    return context


def submission_keywords(ca_dir, user, password):
    """The Controller's keywords for a STARTTLS + AUTH submission server."""
    def authenticate(_server, _session, _envelope, _mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            login = auth_data.login.decode("utf-8", "replace")
            ok = login == user and auth_data.password.decode("utf-8", "replace") == password
            return AuthResult(success=ok, handled=False, auth_data=login)
        return AuthResult(success=False, handled=False)

    return {"tls_context": make_certificates(ca_dir), "require_starttls": True,
            "authenticator": authenticate, "auth_required": True}


def main():
    # aiosmtpd logs a warning of its own use of a deprecated field after
    # every AUTH; the demo's output is the run and what the server stored.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    args = sys.argv[1:]
    if len(args) == 5 and args[1] == "--submission":
        keywords = submission_keywords(*args[2:])
    elif len(args) == 1:
        keywords = {}
    else:
        sys.exit("usage: demo_server.py MAILDIR [--submission CA-DIR USER PASSWORD]")
    controller = Controller(MaildirHandler(args[0]), hostname="127.0.0.1",
                            port=free_loopback_port(), **keywords)
    controller.start()
    print(controller.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
