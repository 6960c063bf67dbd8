"""Shared pieces of the end-to-end tests.

- Peer (also named RawPeer): a peer on a loopback port the OS picks whose
  whole conversation is a function of the case, for servers that send what
  no SMTP server should (endless lines, control bytes, a close at any
  point).
- Conversation: an SMTP server as a table of replies, the conversation of
  a Peer: willing unless the case bends it (another reply to a command, a
  close at any line, a server that never reads or takes a bare CR for a
  line end). It keeps the commands and the messages it received.
- ScriptedPeer: a Peer with a Conversation, the peer of most cases.
- DelayedPeer: an SMTP server that answers each command a set time after
  it arrived, as over a link with that round trip, and records how many
  replies it still owed when each command arrived (pipelining).
- NoPeer: a port nothing listens on, in place of a peer.
- SmtpServer: Debian's aiosmtpd on a free loopback port, keeping every
  message it accepted (envelope and the data as received).
- EX_OK ... EX_CONFIG: the exit statuses a run ends with, by name.
- make_tree / run_spoolsend: a temporary working directory for one run of
  the real build/spoolsend, with its exit status, output and files left.
- run_measured: run_spoolsend with the peak RSS of the run and the signal
  that ended it, if any.
- run_killed: a run killed with SIGKILL after a given time unless it ended
  first, for the crash tests.
- run_with_open_input: a run whose standard input stays open while it
  runs, so that a key could still come.
- needs / require / missing: what a test needs of the host (a mount
  namespace, tmpfs mounts, a run as nobody), probed once by doing it, and
  the skip with the host's reason where it is missing.
"""

import collections
import functools
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

SPOOLSEND = os.environ.get(
    "SPOOLSEND",
    os.path.join(os.path.dirname(__file__), "..", "..", "build", "spoolsend"))
SOURCE_DIR = os.environ.get(
    "SPOOLSEND_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
# A library that, preloaded, makes renameat2's flags and hard links fail as
# on FAT or exFAT (tests/e2e/fat_like_shim.cpp), built beside the program.
FAT_LIKE_SHIM = os.environ.get(
    "SPOOLSEND_FAT_LIKE_SHIM", os.path.join(os.path.dirname(SPOOLSEND), "libfat_like_shim.so"))


def asan_runtime():
    """The AddressSanitizer runtime the program loads, or None when it has
    none (a normal build). AddressSanitizer ends the program with status 1
    unless its runtime is the first library loaded, and a preloaded library
    comes before every library the program needs; so it must be preloaded
    first of all."""
    try:
        proc = subprocess.run(["ldd", SPOOLSEND], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30)
    except OSError:
        return None
    for line in proc.stdout.decode("latin-1").splitlines():
        name, _, where = line.strip().partition(" => ")
        if name.startswith("libasan.so") and where.startswith("/"):
            return where.split(" (")[0]
    return None


def fat_like_env():
    """The environment of a run on a file system without RENAME_NOREPLACE
    and hard links, or None when the shim has not been built."""
    if not os.path.exists(FAT_LIKE_SHIM):
        return None
    preload = [os.path.abspath(FAT_LIKE_SHIM)]
    runtime = asan_runtime()
    if runtime is not None:
        preload.insert(0, runtime)
    return dict(os.environ, LD_PRELOAD=" ".join(preload))

# The exit statuses of a run, by their sysexits.h names (the manual's
# exit-status table says which end gives which).
EX_OK = 0             # QUIT sent, every item offered delivered
EX_USAGE = 64         # an option that does not exist
EX_DATAERR = 65       # fatal error 4: a group's mailto file
EX_UNAVAILABLE = 69   # QUIT sent, an item refused or passed over
EX_SOFTWARE = 70      # fatal error 0, "Error in program!"
EX_TEMPFAIL = 75      # try later: the link, a 4xx, another run holds the spool
EX_PROTOCOL = 76      # fatal error 3 after a 5xx or malformed reply; TLS refused
EX_NOPERM = 77        # AUTH refused
EX_CONFIG = 78        # fatal error 2, or a setting that cannot be right


def as_line(reply):
    """A reply as bytes to send: str as latin-1, CR LF added when it does not
    end with a line end already."""
    if isinstance(reply, str):
        reply = reply.encode("latin-1")
    if not reply.endswith(b"\n"):
        reply += b"\r\n"
    return reply


class RawSession:
    """One connection of a peer: bytes in and out as the case wants them."""

    def __init__(self, conn, peer):
        self.conn = conn
        self.peer = peer
        self._buffer = bytearray()

    def send(self, data):
        """Sends bytes (str as latin-1); False when the client has gone."""
        if isinstance(data, str):
            data = data.encode("latin-1")
        try:
            # The reads leave a short time-out on the socket; a large send
            # to a client slowed by a loaded machine must not end on it.
            self.conn.settimeout(60.0)
            self.conn.sendall(data)
            return True
        except OSError:
            return False

    def read_line(self, timeout=10.0, raw=False):
        """The next line from the client without its LF, and without the CR
        before it unless raw; None once it has closed, the peer stops, or
        nothing came within timeout seconds (None: no limit). Long lines
        cost linear time: only new bytes are searched for the LF."""
        deadline = None if timeout is None else time.monotonic() + timeout
        searched = 0
        while self._buffer.find(b"\n", searched) < 0:
            searched = len(self._buffer)
            left = 0.2 if deadline is None else deadline - time.monotonic()
            if left <= 0 or self.peer._stop:
                return None
            self.conn.settimeout(min(left, 0.2))
            try:
                chunk = self.conn.recv(1 << 20)
            except socket.timeout:
                continue
            except OSError:
                return None
            if not chunk:
                return None
            if self.peer.keep_received:
                self.peer.received += chunk
            self._buffer += chunk
        end = self._buffer.find(b"\n", searched)
        line = bytes(self._buffer[:end])
        del self._buffer[:end + 1]
        return line if raw or not line.endswith(b"\r") else line[:-1]

    def read_data(self, timeout=10.0):
        """Data lines up to the line "." (not included); None when the client
        went away first."""
        lines = []
        while True:
            line = self.read_line(timeout)
            if line is None:
                return None
            if line == b".":
                return lines
            lines.append(line)

    def drain(self, timeout=3.0):
        """Reads whatever the client still sends until it closes."""
        while self.read_line(timeout) is not None:
            pass

    def hold(self):
        """Keeps the connection open without reading until the peer stops."""
        while not self.peer._stop:
            time.sleep(0.1)

    def close(self):
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.close()


class Peer:
    """A loopback peer on a port the OS picks, whose whole conversation is
    the case's own function: handler(session) runs once per connection, one
    connection at a time, with a RawSession; the connection is closed when
    it returns, and what the handler raised is kept in `errors`. Every byte
    received is kept in `received` unless keep_received is False (for cases
    that send much). `rcvbuf` sets a small receive buffer, so that a client
    that sends much to a handler that does not read gets stuck. Started by
    `with`, stopped at its end."""

    def __init__(self, handler, family=socket.AF_INET, host="127.0.0.1", keep_received=True,
                 rcvbuf=None):
        self.handler = handler
        self.keep_received = keep_received
        self.received = bytearray()
        self.connections = 0
        self.errors = []
        self._sock = socket.socket(family, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if rcvbuf is not None:
            self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self._sock.bind((host, 0))
        self._sock.listen(5)
        self.port = self._sock.getsockname()[1]
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._stop = True
        try:
            self._sock.close()
        except OSError:
            pass
        self._thread.join(timeout=10)

    def _serve(self):
        self._sock.settimeout(0.2)
        while not self._stop:
            try:
                conn, _ = self._sock.accept()
            except (socket.timeout, OSError):
                continue
            self.connections += 1
            session = RawSession(conn, self)
            try:
                self.handler(session)
            except Exception as error:  # the case sees it in errors
                self.errors.append(repr(error))
            finally:
                session.close()


# The name the cases that write their own conversation use.
RawPeer = Peer


class Conversation:
    """An SMTP server as a table, the conversation of a Peer: a willing one
    unless the case bends it.

    `replies` puts another reply in place of the default one: GREETING (on
    connect), DOT (after the "." that ends a message), OTHER (a command no
    key matches), or a command: a key such as "RCPT" or b"RCPT TO:<bad"
    answers the command lines that begin with it, in any case, the longest
    such key winning. A reply is text or bytes (CR LF added when it has no
    line end), None for no reply at all, a list of replies given in turn
    (the last one again once they are used up), or a function of the session
    that sends what it wants and returns whether the conversation goes on.
    After a reply whose last line begins with 354, or a function's reply to
    DATA that goes on, the lines up to "." are a message.

    `close_at` closes the connection instead of sending the server's line
    of that number in the session (0 is the greeting), after its first two
    bytes when `partial`. After the reply to QUIT the connection is closed
    at once, or read until the client closes it when `linger`. A `deaf`
    server greets and then never reads; a lax one (`bare_cr_ends_lines`)
    takes a CR alone for a line end too.

    `commands` keeps the command lines received, without their line end,
    `messages` the data of every message as it arrived (line ends and
    dot-stuffing kept), `accepted` those whose reply to DOT began "250 "."""

    DEFAULTS = {"GREETING": "220 peer ready", "HELO": "250 ok", "RSET": "250 ok",
                "MAIL": "250 ok", "RCPT": "250 ok", "DATA": "354 go ahead", "DOT": "250 queued",
                "QUIT": "221 bye", "OTHER": "250 ok"}
    NOT_COMMANDS = ("GREETING", "DOT", "OTHER")

    def __init__(self, replies=None, close_at=None, partial=False, linger=False, deaf=False,
                 bare_cr_ends_lines=False):
        self.replies = dict(self.DEFAULTS, **(replies or {}))
        self.close_at = close_at
        self.partial = partial
        self.linger = linger
        self.deaf = deaf
        self.bare_cr_ends_lines = bare_cr_ends_lines
        self.commands = []
        self.messages = []
        self.accepted = []
        self._turns = {}
        self._sent_lines = 0

    def key_of(self, line):
        """The key of the replies that answers a command line."""
        best, best_length = "OTHER", 0
        for key in self.replies:
            if key in self.NOT_COMMANDS:
                continue
            prefix = (key.encode("latin-1") if isinstance(key, str) else key).upper()
            if line.upper().startswith(prefix) and len(prefix) > best_length:
                best, best_length = key, len(prefix)
        return best

    def send_reply(self, session, key):
        """Sends the reply of a key. Returns whether the conversation goes
        on, and the reply as given (a list resolved to its turn)."""
        reply = self.replies[key]
        if isinstance(reply, list):
            turn = self._turns.get(key, 0)
            self._turns[key] = turn + 1
            reply = reply[min(turn, len(reply) - 1)]
        closing = self.close_at is not None and self._sent_lines == self.close_at
        self._sent_lines += 1
        if closing:
            if self.partial and reply is not None and not callable(reply):
                session.send(as_line(reply)[:2])
            return False, reply
        if callable(reply):
            return bool(reply(session)), reply
        if reply is None:
            return True, reply
        return session.send(as_line(reply)), reply

    def lines(self, session):
        """Every line from the client: the line without its line end, and
        the line as it arrived, line end included."""
        while (raw := session.read_line(timeout=None, raw=True)) is not None:
            if self.bare_cr_ends_lines:
                for part in raw.rstrip(b"\r").split(b"\r"):
                    yield part, part + b"\r\n"
            else:
                yield (raw[:-1] if raw.endswith(b"\r") else raw), raw + b"\n"

    def __call__(self, session):
        self._sent_lines = 0
        going_on, _ = self.send_reply(session, "GREETING")
        if not going_on:
            return
        if self.deaf:
            session.hold()
            return
        message = None   # the lines of the message being received
        for line, arrived in self.lines(session):
            if message is not None:
                if line != b".":
                    message.append(arrived)
                    continue
                data = b"".join(message)
                message = None
                self.messages.append(data)
                going_on, reply = self.send_reply(session, "DOT")
                if going_on and isinstance(reply, (str, bytes)) and as_line(reply)[:4] == b"250 ":
                    self.accepted.append(data)
                if not going_on:
                    return
                continue
            self.commands.append(line)
            going_on, reply = self.send_reply(session, self.key_of(line))
            verb = line[:4].upper()
            if verb == b"QUIT":
                if self.linger:
                    session.drain()
                return
            if not going_on:
                return
            if callable(reply):
                message = [] if verb == b"DATA" else None
            elif reply is not None:
                last = as_line(reply).rstrip(b"\r\n").split(b"\n")[-1]
                message = [] if last.startswith(b"354") else None


def trickle(text, pause):
    """A reply for Conversation that sends its bytes one at a time, `pause`
    seconds apart."""
    def send(session):
        for byte in as_line(text):
            if not session.send(bytes([byte])):
                return False
            time.sleep(pause)
        return True
    return send


class ScriptedPeer(Peer):
    """A Peer whose conversation is the Conversation the arguments make
    (replies first, then its other keywords): the SMTP peer of most cases.
    `commands`, `messages` and `accepted` are the conversation's."""

    def __init__(self, replies=None, family=socket.AF_INET, host="127.0.0.1", keep_received=True,
                 rcvbuf=None, **bent):
        self.conversation = Conversation(replies, **bent)
        super().__init__(self.conversation, family=family, host=host,
                         keep_received=keep_received, rcvbuf=rcvbuf)

    @property
    def commands(self):
        return self.conversation.commands

    @property
    def messages(self):
        return self.conversation.messages

    @property
    def accepted(self):
        return self.conversation.accepted


class DelayedPeer(Peer):
    """An SMTP server whose every reply leaves `delay` seconds after its
    command arrived (and after the reply before it), as over a link with
    that round trip. Its EHLO reply offers the keywords of `ehlo`; other
    replies are Conversation's defaults unless `replies` gives one for a
    key (a reply, or a list of replies in turn, the last one again).

    `owed` holds, for every line that is answered (each command, and "."
    as b"."), the line and how many replies the server still owed when it
    arrived: 0 for a client in lockstep; `arrived_at` the monotonic time
    of each of those arrivals. `commands` and `messages` as in
    Conversation (a message's lines joined with CR LF after each)."""

    def __init__(self, ehlo=("PIPELINING",), replies=None, delay=0.05, **kw):
        greeting = ["250-peer greets you"] + ["250-" + word for word in ehlo]
        greeting[-1] = "250 " + greeting[-1][4:]
        defaults = dict(Conversation.DEFAULTS, EHLO="\r\n".join(greeting))
        self.table = dict(defaults)
        self.table.update(replies or {})
        self.delay = delay
        self.owed = []
        self.arrived_at = []
        self.commands = []
        self.messages = []
        self._conversation = Conversation(self.table)
        super().__init__(self._converse, **kw)

    def _reply_for(self, key):
        reply = self.table[key]
        if isinstance(reply, list):
            turn = self._turns.get(key, 0)
            self._turns[key] = turn + 1
            reply = reply[min(turn, len(reply) - 1)]
        return reply

    def _converse(self, session):
        self._turns = {}
        due = collections.deque()
        ready = threading.Condition()
        counts = {"arrived": 0, "answered": 0, "gone": False}

        def read():
            message = None
            while True:
                line = session.read_line(timeout=None)
                with ready:
                    if line is None:
                        counts["gone"] = True
                        ready.notify()
                        return
                    if message is not None and line != b".":
                        message.append(line + b"\r\n")
                        continue
                    if message is not None:
                        self.messages.append(b"".join(message))
                        message = None
                        key = "DOT"
                    else:
                        self.commands.append(line)
                        key = self._conversation.key_of(line)
                    reply = self._reply_for(key)
                    if key == "DATA" and reply.startswith("354"):
                        message = []
                    self.owed.append((line, counts["arrived"] - counts["answered"]))
                    self.arrived_at.append(time.monotonic())
                    counts["arrived"] += 1
                    due.append((time.monotonic() + self.delay, reply, key))
                    ready.notify()

        # Replies due together leave as they come, not held back for the
        # acknowledgement of the one before (which a client that waits for
        # all of them delays).
        session.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        session.send(as_line(self.table["GREETING"]))
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        while True:
            with ready:
                while not due and not counts["gone"] and not self._stop:
                    ready.wait(0.2)
                if not due:
                    return
                at, reply, key = due.popleft()
            time.sleep(max(0.0, at - time.monotonic()))
            with ready:
                counts["answered"] += 1
            if not session.send(as_line(reply)) or key == "QUIT":
                return


class NoPeer:
    """A port that nothing listens on, where a case wants a peer."""

    def __init__(self, port=None):
        self.port = closed_port() if port is None else port

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass


class SmtpServer:
    """Debian's aiosmtpd on a free loopback port; keeps what it accepted.

    Each entry of `messages` is a dict with mail_from, rcpt_tos and data (the
    message bytes as the server stored them, dot-stuffing undone)."""

    def __init__(self, host="127.0.0.1"):
        from aiosmtpd.controller import Controller

        self.messages = []
        server = self

        class Handler:
            async def handle_DATA(self, _server, _session, envelope):
                server.messages.append({
                    "mail_from": envelope.mail_from,
                    "rcpt_tos": list(envelope.rcpt_tos),
                    "data": envelope.original_content or envelope.content,
                })
                return "250 OK stored"

        self.port = closed_port(host)
        self._controller = Controller(Handler(), hostname=host, port=self.port)

    def __enter__(self):
        self._controller.start()
        return self

    def __exit__(self, *exc):
        self._controller.stop()


# How long before the run a file the harness writes was last modified: a
# run passes over a spool file changed less than two seconds ago as one a
# mail program is still writing.
SETTLED_SECONDS = 3600


def settle(path):
    """Dates the file back, as a file no writer holds any more."""
    stamp = time.time() - SETTLED_SECONDS
    os.utime(path, (stamp, stamp))


class Tree:
    """A temporary working directory for one run. Every file it writes is
    dated an hour back (settle), so a run takes none for one being written."""

    def __init__(self, files=None):
        self.path = tempfile.mkdtemp(prefix="spoolsend-e2e-")
        for name, content in (files or {}).items():
            self.write(name, content)

    def write(self, name, content):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if isinstance(content, str):
            content = content.encode("latin-1")
        with open(full, "wb") as f:
            f.write(content)
        settle(full)

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.path, name))

    def listdir(self, name="."):
        return sorted(os.listdir(os.path.join(self.path, name)))

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


def config(port, *lines, host="127.0.0.1"):
    """A wattcp.cfg for a server on loopback, CR LF line ends."""
    body = ["$link=tcp:%s:%d" % (host, port), "sockdelay=10"] + list(lines)
    return "".join(line + "\r\n" for line in body)


class Result:
    def __init__(self, status, stdout, stderr, elapsed):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.elapsed = elapsed

    @property
    def text(self):
        return self.stdout.decode("latin-1")


def run_spoolsend(cwd, args=(), stdin=b"", timeout=60, env=None):
    """Runs the real program in cwd with stdin given (bytes; None: /dev/null)."""
    started = time.monotonic()
    proc = subprocess.run(
        [SPOOLSEND, *args], cwd=cwd, input=stdin if stdin is not None else None,
        stdin=subprocess.DEVNULL if stdin is None else None,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
        env=env)
    return Result(proc.returncode, proc.stdout, proc.stderr, time.monotonic() - started)


def closed_port(host="127.0.0.1"):
    """A loopback port that nothing listens on (bound once, then released):
    a connection to it is refused, or a server started on it gets it free."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def run_killed(cwd, kill_after=None, stdin=b"x", timeout=60, signal_number=signal.SIGKILL,
               env=None):
    """Runs the real program with `stdin` written to it (the default key ends
    an error screen's countdown at once) and its output discarded, and
    sends it signal_number (SIGKILL unless told) kill_after seconds after
    the start unless it ended first. Returns the exit status, or None when
    the signal ended it. A run that outlasts timeout seconds is killed and
    raises TimeoutExpired."""
    proc = subprocess.Popen([SPOOLSEND], cwd=cwd, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    proc.stdin.write(stdin)
    proc.stdin.close()
    if kill_after is not None:
        time.sleep(kill_after)
        if proc.poll() is None:
            proc.send_signal(signal_number)
            status = proc.wait()
            # A run that ended on its own just before the signal has its
            # own status; one the signal ended has 128 + its number (the
            # handler's) or was killed by it.
            if status in (-signal_number, 128 + signal_number):
                return None
            return status
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise


def start_spoolsend(cwd, args=(), env=None):
    """Starts the real program with a pipe as its standard input, for a test
    that types while it runs. The caller writes, closes and waits."""
    return subprocess.Popen(
        [SPOOLSEND, *args], cwd=cwd, stdin=subprocess.PIPE,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def run_with_open_input(cwd, args=(), timeout=30):
    """Runs the real program with a pipe as its standard input that stays
    open until the run ends (a key could come at any time). Its output is
    read at the end, so it must fit a pipe. Returns a Result."""
    started = time.monotonic()
    proc = start_spoolsend(cwd, args)
    try:
        proc.wait(timeout=timeout)
    finally:
        proc.stdin.close()
    elapsed = time.monotonic() - started
    stdout, stderr = proc.stdout.read(), proc.stderr.read()
    proc.stdout.close()
    proc.stderr.close()
    return Result(proc.returncode, stdout, stderr, elapsed)


class MeasuredResult(Result):
    """A Result with the run's peak resident set size in KiB and the signal
    that ended it (None when it exited)."""

    def __init__(self, status, stdout, stderr, elapsed, max_rss_kib, signal_number):
        super().__init__(status, stdout, stderr, elapsed)
        self.max_rss_kib = max_rss_kib
        self.signal = signal_number


GNU_TIME = "/usr/bin/time"


def run_measured(cwd, args=(), stdin=b"", timeout=60, env=None, command=None, program=None):
    """Runs the real program like run_spoolsend and also reports its peak
    RSS and whether a signal ended it. The figure comes from GNU time, whose
    small child execs the program: a child forked from this Python process
    would count the Python interpreter's pages in its peak. Without GNU time
    max_rss_kib is None. `command` goes in front of the program (for example
    setpriv with its options); `program` replaces build/spoolsend (a copy
    another user can run)."""
    import tempfile as tempfile_module

    report = tempfile_module.NamedTemporaryFile(prefix="spoolsend-rss-", delete=False)
    report.close()
    prefix = [GNU_TIME, "-o", report.name, "-f", "%M"] if os.path.exists(GNU_TIME) else []
    started = time.monotonic()
    try:
        proc = subprocess.run(
            [*prefix, *(command or []), program or SPOOLSEND, *args], cwd=cwd, input=stdin or b"",
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, env=env)
        with open(report.name, encoding="latin-1") as f:
            lines = f.read().split("\n")
    finally:
        os.unlink(report.name)
    elapsed = time.monotonic() - started
    status = proc.returncode
    signal_number = -status if status < 0 else None
    max_rss = None
    for line in lines:
        if line.startswith("Command terminated by signal"):
            signal_number = int(line.split()[-1])
        elif line.strip().isdigit():
            max_rss = int(line.strip())
    return MeasuredResult(status, proc.stdout, proc.stderr, elapsed, max_rss, signal_number)


def sanitized_build():
    """True when the program under test is built with AddressSanitizer (its
    memory figures then mean nothing)."""
    try:
        with open(SPOOLSEND, "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False


SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                   b"ERROR: UndefinedBehaviorSanitizer")


# What a test may need of the host beyond running the program. Each is
# probed once, by doing it, since being root is not enough: a plain chroot or
# a container without CAP_SYS_ADMIN lets root run everything but refuses
# namespaces and mounts. A test that needs one says so with `needs` (or
# calls `require`) and skips with the host's reason where it is missing.
MOUNT_NAMESPACE = "a private mount namespace with a tmpfs in it (root, unshare)"
USER_NAMESPACES = "user, network and mount namespaces (unshare -rnm)"
TMPFS_MOUNTS = "tmpfs mounts (root, mount)"
RUN_AS_NOBODY = "running a command as the user nobody (root, setpriv)"

NOBODY = 65534
AS_NOBODY = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]

_NEEDS_ROOT = {MOUNT_NAMESPACE, TMPFS_MOUNTS, RUN_AS_NOBODY}
_TOOLS = {MOUNT_NAMESPACE: "unshare", USER_NAMESPACES: "unshare", TMPFS_MOUNTS: "mount",
          RUN_AS_NOBODY: "setpriv"}
_missing = {}


def _probe_command(capability, scratch):
    if capability == MOUNT_NAMESPACE:
        return ["unshare", "--mount", "--propagation", "private",
                "mount", "-t", "tmpfs", "spoolsend-probe", scratch]
    if capability == USER_NAMESPACES:
        return ["unshare", "-rnm", "true"]
    if capability == TMPFS_MOUNTS:
        return ["sh", "-c", 'mount -t tmpfs spoolsend-probe "$1" && umount "$1"', "sh", scratch]
    return AS_NOBODY + ["true"]


def _probe(capability):
    if capability in _NEEDS_ROOT and os.geteuid() != 0:
        return "needs root"
    if shutil.which(_TOOLS[capability]) is None:
        return "%s is not installed" % _TOOLS[capability]
    with tempfile.TemporaryDirectory(prefix="spoolsend-probe-") as scratch:
        try:
            probe = subprocess.run(_probe_command(capability, scratch), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        except (OSError, subprocess.TimeoutExpired) as error:
            return str(error)
    if probe.returncode == 0:
        return None
    said = probe.stdout.decode("utf-8", "replace").strip().splitlines()
    return said[-1] if said else "exit status %d" % probe.returncode


def missing(capability):
    """None when the host allows the capability; otherwise why not, as the
    skip reason of a test that needs it."""
    if capability not in _missing:
        reason = _probe(capability)
        _missing[capability] = None if reason is None else "needs %s; here: %s" % (
            capability, reason)
    return _missing[capability]


def require(*capabilities):
    """Skips the calling test (or class, from setUpClass) unless the host
    allows every capability."""
    for capability in capabilities:
        reason = missing(capability)
        if reason is not None:
            raise unittest.SkipTest(reason)


def needs(*capabilities):
    """A decorator for a test method or a TestCase class: `require` before
    the test (for a class, before its setUpClass), probed only when it runs."""
    def decorate(target):
        if isinstance(target, type):
            original = target.setUpClass

            def set_up_class(cls):
                require(*capabilities)
                original.__func__(cls)

            target.setUpClass = classmethod(set_up_class)
            return target

        @functools.wraps(target)
        def checked(*args, **kwargs):
            require(*capabilities)
            return target(*args, **kwargs)

        return checked

    return decorate
