"""TLS and AUTH peers for the end-to-end tests of submission servers.

- TestCa: a certificate authority made at test time with the openssl
  command, issuing the server certificates a case needs: one for
  127.0.0.1 and localhost (and a DNS name, for $tls_name), a self-signed
  one, one for another name, an expired one.
- SubmissionServer: Debian's aiosmtpd with STARTTLS (required before any
  mail) or TLS from the first byte, AUTH PLAIN and LOGIN for one user and
  password (or refusing everyone), XOAUTH2 and OAUTHBEARER for one token;
  keeps every message and every AUTH it was given.
- starttls_reply: the reply to STARTTLS of a scripted peer (harness's
  Conversation) that sends bytes of its own and then starts TLS as a
  server, so that a case can see what the client does with bytes that came
  before the handshake.
- PostfixServer: a real Postfix of Debian's run privately on a loopback
  port with a configuration directory of its own: STARTTLS required,
  SASL AUTH (Cyrus sasldb) required, mail delivered to a Maildir read back
  by the case. PostfixServer.unavailable() says why it cannot run here,
  for the skip.
"""

import base64
import datetime
import glob
import hashlib
import logging
import os
import shutil
import ssl
import subprocess
import tempfile
import time
import warnings

from harness import closed_port

# aiosmtpd warns on every connection of a server whose TLS is implicit that
# AUTH does not require STARTTLS, and about its own use of a field it has
# deprecated, and logs the traceback of every handshake a client ends:
# none of it says anything about the client under test.
warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
warnings.filterwarnings("ignore", message="Session.login_data is deprecated")
logging.getLogger("mail.log").setLevel(logging.CRITICAL)

# The names a good certificate is for: the loopback address the tests
# connect to, and a DNS name for the cases that name the server with
# $tls_name while the link connects to the address.
LOOPBACK = "127.0.0.1"
SERVER_NAME = "smtp.submission.test"
OTHER_NAME = "other.example.org"

CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_extensions]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca]
default_ca = test_ca
[test_ca]
database = {dir}/index.txt
new_certs_dir = {dir}/issued
serial = {dir}/serial
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
[any_name]
commonName = supplied
"""


def openssl(*args, cwd):
    """Runs the openssl command; its error output goes with the exception."""
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), result.stderr.decode("latin-1")))


def utc_stamp(when):
    return when.strftime("%Y%m%d%H%M%SZ")


class Certificate:
    """A server certificate and its key, as files, with the SHA-256 of the
    certificate (lower-case hex, and the colon form $tls_pin also takes)."""

    def __init__(self, cert, key):
        self.cert = cert
        self.key = key
        with open(cert, encoding="ascii") as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        self.sha256 = hashlib.sha256(der).hexdigest()
        self.sha256_colons = ":".join(
            self.sha256[i:i + 2] for i in range(0, len(self.sha256), 2)).upper()

    def server_context(self):
        """An ssl context of a server that shows this certificate, TLS 1.2
        at least."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(self.cert, self.key)
        return context


class TestCa:
    """A certificate authority in a temporary directory: ca.pem is what
    $tls_ca= names. The certificates: good (127.0.0.1, localhost and
    SERVER_NAME, from the CA), self_signed (the same names, signed by its
    own key), wrong_name (OTHER_NAME only, from the CA), expired (the good
    names, from the CA, valid for a day in 2020). Removed by cleanup()."""

    __test__ = False   # not a test case, whatever its name says

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="spoolsend-ca-")
        os.chmod(self.dir, 0o755)   # Postfix's daemons read the files as their own user
        with open(os.path.join(self.dir, "openssl.cnf"), "w", encoding="ascii") as f:
            f.write(CONFIG.format(dir=self.dir))
        open(os.path.join(self.dir, "index.txt"), "w").close()
        with open(os.path.join(self.dir, "serial"), "w", encoding="ascii") as f:
            f.write("1000\n")
        os.mkdir(os.path.join(self.dir, "issued"))
        self.ca = os.path.join(self.dir, "ca.pem")
        self._run("req", "-x509", *self._new_key("ca.key"), "-days", "3", "-out", "ca.pem",
                  "-subj", "/CN=spoolsend test CA", "-extensions", "ca_extensions")
        now = datetime.datetime.now(datetime.timezone.utc)
        good_names = ["IP:" + LOOPBACK, "DNS:localhost", "DNS:" + SERVER_NAME]
        self.good = self.issue("good", SERVER_NAME, good_names, now - datetime.timedelta(days=1),
                               now + datetime.timedelta(days=2))
        self.wrong_name = self.issue("wrong_name", OTHER_NAME, ["DNS:" + OTHER_NAME],
                                     now - datetime.timedelta(days=1),
                                     now + datetime.timedelta(days=2))
        self.expired = self.issue("expired", SERVER_NAME, good_names,
                                  datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc),
                                  datetime.datetime(2020, 1, 2, tzinfo=datetime.timezone.utc))
        self.self_signed = self.issue_self_signed("self_signed", SERVER_NAME, good_names)

    def _run(self, *args):
        openssl(*args, "-config", os.path.join(self.dir, "openssl.cnf"), cwd=self.dir)

    @staticmethod
    def _new_key(name):
        return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", name]

    def _extensions(self, name, names):
        path = os.path.join(self.dir, name + ".ext")
        with open(path, "w", encoding="ascii") as f:
            f.write("basicConstraints = critical,CA:FALSE\n"
                    "keyUsage = critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage = serverAuth\n"
                    "subjectAltName = %s\n" % ",".join(names))
        return path

    def issue(self, name, common_name, names, not_before, not_after):
        """A certificate from the CA for the names given (subjectAltName
        entries such as "DNS:x" or "IP:127.0.0.1"), valid between the two
        times."""
        self._run("req", "-new", *self._new_key(name + ".key"), "-out", name + ".csr",
                  "-subj", "/CN=" + common_name)
        self._run("ca", "-batch", "-notext", "-cert", "ca.pem", "-keyfile", "ca.key",
                  "-in", name + ".csr", "-out", name + ".pem", "-startdate", utc_stamp(not_before),
                  "-enddate", utc_stamp(not_after), "-extfile", self._extensions(name, names))
        return Certificate(os.path.join(self.dir, name + ".pem"),
                           os.path.join(self.dir, name + ".key"))

    def issue_self_signed(self, name, common_name, names):
        self._run("req", "-x509", *self._new_key(name + ".key"), "-days", "3",
                  "-out", name + ".pem", "-subj", "/CN=" + common_name,
                  "-addext", "subjectAltName=" + ",".join(names),
                  "-addext", "basicConstraints=critical,CA:FALSE")
        return Certificate(os.path.join(self.dir, name + ".pem"),
                           os.path.join(self.dir, name + ".key"))

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class SubmissionServer:
    """Debian's aiosmtpd on a free loopback port as a submission server.

    mode "starttls": STARTTLS offered and required before MAIL, AUTH offered
    only after it; "implicit": TLS from the first byte. With `users` (a dict
    user: password) AUTH PLAIN and LOGIN check them, and AUTH is required
    before MAIL; `refuse` answers every AUTH with 535. `token` is the one
    bearer token XOAUTH2 and OAUTHBEARER accept (for `users`' first user).

    `messages`: dicts with mail_from, rcpt_tos, data (as stored), login
    (the user the session authenticated as). `auths`: (mechanism, login,
    secret) for every AUTH that reached the authenticator."""

    def __init__(self, certificate, mode="starttls", users=None, refuse=False, token=None):
        from aiosmtpd.controller import Controller
        from aiosmtpd.smtp import AuthResult, LoginPassword

        self.messages = []
        self.auths = []
        server = self
        users = dict(users or {})

        def authenticate(_server, _session, _envelope, mechanism, auth_data):
            if isinstance(auth_data, LoginPassword):
                login = auth_data.login.decode("utf-8", "replace")
                password = auth_data.password.decode("utf-8", "replace")
                server.auths.append((mechanism, login, password))
                return AuthResult(success=not refuse and users.get(login) == password,
                                  handled=False, auth_data=login)
            return AuthResult(success=False, handled=False)

        def bearer_result(mechanism, login, bearer):
            server.auths.append((mechanism, login, bearer))
            if not refuse and token is not None and bearer == token and login in users:
                return AuthResult(success=True, auth_data=login)
            return AuthResult(success=False, handled=False)

        async def client_response(smtp, args):
            """The client's response: the initial one on the AUTH line, or
            the answer to an empty challenge. None when the client cancels."""
            if len(args) > 1:
                return base64.b64decode(args[1], validate=True)
            raw = await smtp.challenge_auth("", encode_to_b64=False)
            return raw if isinstance(raw, bytes) else None

        class Handler:
            async def handle_DATA(self, _server, session, envelope):
                server.messages.append({
                    "mail_from": envelope.mail_from,
                    "rcpt_tos": list(envelope.rcpt_tos),
                    "data": envelope.original_content or envelope.content,
                    "login": session.auth_data if session.authenticated else None,
                })
                return "250 OK stored"

            # XOAUTH2: "user=" U ^A "auth=Bearer " T ^A ^A
            async def auth_XOAUTH2(self, smtp, args):
                raw = await client_response(smtp, args)
                if raw is None:
                    return AuthResult(success=False, handled=True)
                fields = dict(part.split("=", 1) for part in
                              raw.decode("utf-8", "replace").split("\x01") if "=" in part)
                return bearer_result("XOAUTH2", fields.get("user"),
                                     fields.get("auth", "").removeprefix("Bearer "))

            # OAUTHBEARER (RFC 7628): "n,a=" U "," ^A "auth=Bearer " T ^A ^A
            async def auth_OAUTHBEARER(self, smtp, args):
                raw = await client_response(smtp, args)
                if raw is None:
                    return AuthResult(success=False, handled=True)
                head, _, rest = raw.decode("utf-8", "replace").partition("\x01")
                login = next((part[2:] for part in head.split(",") if part.startswith("a=")),
                             None)
                fields = dict(part.split("=", 1) for part in rest.split("\x01") if "=" in part)
                return bearer_result("OAUTHBEARER", login,
                                     fields.get("auth", "").removeprefix("Bearer "))

        keywords = {"authenticator": authenticate, "auth_required": bool(users) or refuse}
        if mode == "starttls":
            keywords.update(tls_context=certificate.server_context(), require_starttls=True)
        elif mode == "implicit":
            # The session is TLS from its first byte: AUTH needs no STARTTLS.
            keywords.update(ssl_context=certificate.server_context(), auth_require_tls=False)
        else:
            raise ValueError(mode)
        self.port = closed_port(LOOPBACK)
        self._controller = Controller(Handler(), hostname=LOOPBACK, port=self.port, **keywords)

    def __enter__(self):
        self._controller.start()
        return self

    def __exit__(self, *exc):
        self._controller.stop()


def starttls_reply(certificate, before=b"220 go ahead\r\n", handshakes=None):
    """A reply to STARTTLS for harness's Conversation: sends `before` in one
    write (the 220 and whatever a hostile server puts behind it), then runs
    the server's side of the handshake and, when it succeeds, goes on with
    the conversation over TLS. Each handshake's outcome (True, or the error
    text) is appended to `handshakes` when given."""
    context = certificate.server_context()

    def reply(session):
        if not session.send(before):
            return False
        try:
            session.conn.settimeout(10.0)
            session.conn = context.wrap_socket(session.conn, server_side=True)
        except (OSError, ssl.SSLError) as error:
            if handshakes is not None:
                handshakes.append(str(error))
            return False
        if handshakes is not None:
            handshakes.append(True)
        return True

    return reply


POSTFIX_MASTER_CF = """\
{listen} inet n - n - - smtpd
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
tlsmgr unix - - n 1000? 1 tlsmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
proxywrite unix - - n - 1 proxymap
smtp unix - - n - - smtp
relay unix - - n - - smtp
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
virtual unix - n n - - virtual
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
"""

POSTFIX_MAIN_CF = """\
compatibility_level = 3.6
queue_directory = {dir}/queue
data_directory = {dir}/data
maillog_file_prefixes = {dir}
maillog_file = {dir}/maillog
mail_owner = postfix
myhostname = postfix.submission.test
mydomain = submission.test
myorigin = $myhostname
mydestination =
alias_maps =
alias_database =
local_recipient_maps =
relayhost =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_banner = $myhostname ESMTP private test Postfix
biff = no
smtputf8_enable = no

# Every recipient of the test's domain lands in one Maildir of the test.
virtual_mailbox_domains = {domain}
virtual_mailbox_base = {dir}/mail
virtual_mailbox_maps = static:box/
virtual_uid_maps = static:{uid}
virtual_gid_maps = static:{gid}

# Submission: TLS before anything, AUTH before any mail.
smtpd_tls_cert_file = {cert}
smtpd_tls_key_file = {key}
smtpd_tls_security_level = encrypt
smtpd_tls_auth_only = yes
smtpd_tls_loglevel = 1
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
smtpd_sasl_local_domain = {realm}
cyrus_sasl_config_path = {dir}/sasl
broken_sasl_auth_clients = no
smtpd_sasl_security_options = noanonymous
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
"""

POSTFIX_SASL_CONF = """\
pwcheck_method: auxprop
auxprop_plugin: sasldb
mech_list: PLAIN LOGIN
sasldb_path: {dir}/sasldb2
"""


class PostfixServer:
    """A private Postfix on a free loopback port, configuration and queue
    in a temporary directory of its own, as a submission server: STARTTLS
    with `certificate`, SASL AUTH for `users` (user: password, Cyrus
    sasldb), mail for any address of `domain` delivered to a Maildir.
    Started by `with` (postfix -c DIR start), stopped and removed at its
    end. Needs root and Debian's postfix and sasl2-bin: unavailable() says
    what is missing."""

    REALM = "submission.test"

    def __init__(self, certificate, users, domain="example.net"):
        self.certificate = certificate
        self.users = dict(users)
        self.domain = domain
        self.dir = None
        self.port = None

    @staticmethod
    def unavailable():
        """Why a private Postfix cannot run on this machine, or None."""
        for program in ("/usr/sbin/postfix", "/usr/sbin/postconf", "/usr/sbin/saslpasswd2"):
            if not os.access(program, os.X_OK):
                return "%s is not installed (Debian's postfix and sasl2-bin)" % program
        if os.geteuid() != 0:
            return "a private Postfix needs root to start its master"
        if not glob.glob("/usr/lib/*/sasl2/libsasldb.so*") + glob.glob("/usr/lib/sasl2/libsasldb.so*"):
            return "Cyrus SASL's sasldb module is not installed (libsasl2-modules-db)"
        return None

    def __enter__(self):
        import pwd

        self.dir = tempfile.mkdtemp(prefix="spoolsend-postfix-")
        os.chmod(self.dir, 0o755)
        nobody = pwd.getpwnam("nobody")
        for sub in ("queue", "data", "sasl", "mail"):
            os.mkdir(os.path.join(self.dir, sub))
        os.chown(os.path.join(self.dir, "data"), pwd.getpwnam("postfix").pw_uid, -1)
        os.chown(os.path.join(self.dir, "mail"), nobody.pw_uid, nobody.pw_gid)
        self.port = closed_port(LOOPBACK)
        with open(os.path.join(self.dir, "main.cf"), "w", encoding="ascii") as f:
            f.write(POSTFIX_MAIN_CF.format(
                dir=self.dir, domain=self.domain, uid=nobody.pw_uid, gid=nobody.pw_gid,
                cert=self.certificate.cert, key=self.certificate.key, realm=self.REALM))
        with open(os.path.join(self.dir, "master.cf"), "w", encoding="ascii") as f:
            f.write(POSTFIX_MASTER_CF.format(listen="%s:%d" % (LOOPBACK, self.port)))
        with open(os.path.join(self.dir, "sasl", "smtpd.conf"), "w", encoding="ascii") as f:
            f.write(POSTFIX_SASL_CONF.format(dir=self.dir))
        sasldb = os.path.join(self.dir, "sasldb2")
        for user, password in self.users.items():
            subprocess.run(["/usr/sbin/saslpasswd2", "-p", "-c", "-f", sasldb, "-u", self.REALM,
                            user], input=password.encode("utf-8"), check=True,
                           capture_output=True)
        os.chown(sasldb, pwd.getpwnam("postfix").pw_uid, -1)
        os.chmod(sasldb, 0o600)
        try:
            self._postfix("check")
            self._postfix("start")
            self._wait_listening()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _postfix(self, command):
        result = subprocess.run(["/usr/sbin/postfix", "-c", self.dir, command],
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError("postfix %s: %s%s" % (command, result.stdout.decode("latin-1"),
                                                    result.stderr.decode("latin-1")))

    def _wait_listening(self, timeout=30.0):
        import socket

        deadline = time.monotonic() + timeout
        while True:
            try:
                with socket.create_connection((LOOPBACK, self.port), timeout=2.0) as probe:
                    probe.settimeout(5.0)
                    if probe.recv(4).startswith(b"220"):
                        probe.sendall(b"QUIT\r\n")
                        return
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise RuntimeError("the private Postfix does not greet on port %d:\n%s"
                                   % (self.port, self.log()))
            time.sleep(0.1)

    def master_pid(self):
        try:
            with open(os.path.join(self.dir, "queue", "pid", "master.pid"), encoding="ascii") as f:
                return int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    def __exit__(self, *exc):
        if self.dir is None:
            return
        pid = self.master_pid()
        subprocess.run(["/usr/sbin/postfix", "-c", self.dir, "stop"], capture_output=True,
                       timeout=60)
        # The master stops its children and then itself; wait for it so that
        # nothing of this instance outlives the test.
        deadline = time.monotonic() + 20.0
        while pid is not None and time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir = None

    def log(self):
        """The instance's log so far (the maillog file)."""
        try:
            with open(os.path.join(self.dir, "maillog"), encoding="latin-1") as f:
                return f.read()
        except OSError:
            return ""

    def delivered(self, count, timeout=30.0):
        """The messages in the Maildir as bytes, oldest first, once there are
        `count` of them (fewer when timeout seconds pass first)."""
        new = os.path.join(self.dir, "mail", "box", "new")
        deadline = time.monotonic() + timeout
        while True:
            names = sorted(os.listdir(new)) if os.path.isdir(new) else []
            if len(names) >= count or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        messages = []
        for name in names:
            with open(os.path.join(new, name), "rb") as f:
                messages.append(f.read())
        return messages
