"""A STARTTLS front for Postfix's smtp-sink, which speaks no TLS itself.

bench.py's TLS case runs the same spool through this front twice: once in
the clear, where the front only passes bytes both ways, and once with
STARTTLS, where the front adds STARTTLS to the sink's EHLO reply, answers
STARTTLS itself, runs the server's side of the handshake and then passes
the decrypted bytes both ways. Both runs take the same path through the
same relay, so their ratio is what TLS costs the session: the handshake
(once per run) and the encryption of every byte.

make_certificate() makes a self-signed certificate by the openssl command;
the run accepts it by its SHA-256 ($tls_pin=).
"""

import hashlib
import multiprocessing
import os
import selectors
import socket
import ssl
import subprocess
import sys
import threading

CHUNK = 1 << 16


def make_certificate(directory):
    """cert.pem and key.pem in `directory`; returns their paths and the
    certificate's SHA-256 in hex."""
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-keyout", key,
                    "-out", cert, "-subj", "/CN=bench.example.org"],
                   check=True, capture_output=True)
    with open(cert, encoding="ascii") as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    return cert, key, hashlib.sha256(der).hexdigest()


class LineReader:
    """Lines from a socket in the clear, keeping what came after them."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(CHUNK)
            if not chunk:
                return None
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line + b"\n"

    def reply(self):
        """A whole reply: lines up to one whose fourth byte is a space."""
        lines = []
        while True:
            line = self.line()
            if line is None:
                return None
            lines.append(line)
            if len(line) < 4 or line[3:4] != b"-":
                return lines


class StartTlsFront:
    """A loopback port in front of the sink; `tls` says whether it offers
    STARTTLS. It serves in a process of its own, one thread per
    connection, so that the bench's own threads (the sink's counter
    reader) do not share its interpreter lock. `handshakes` counts the TLS
    sessions started; what goes wrong is printed on standard error."""

    def __init__(self, sink_port, cert, key, tls):
        self.sink_port = sink_port
        self.tls = tls
        self._handshakes = multiprocessing.Value("i", 0)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.minimum_version = ssl.TLSVersion.TLSv1_2
        self._context.load_cert_chain(cert, key)
        self._sock = socket.socket()
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(8)
        self.port = self._sock.getsockname()[1]
        self._process = multiprocessing.get_context("fork").Process(target=self._serve,
                                                                     daemon=True)
        self._process.start()
        self._sock.close()   # the front's process has its own copy

    @property
    def handshakes(self):
        return self._handshakes.value

    def stop(self):
        self._process.terminate()
        self._process.join(timeout=10)

    def _serve(self):
        while True:
            conn, _ = self._sock.accept()
            threading.Thread(target=self._session, args=(conn,), daemon=True).start()

    def _session(self, client):
        try:
            with client, socket.create_connection(("127.0.0.1", self.sink_port)) as sink:
                for sock in (client, sink):
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                if self.tls:
                    client = self._start_tls(client, sink)
                    if client is None:
                        return
                self._relay(client, sink)
        except (OSError, ssl.SSLError) as error:
            print(f"starttls front: {error!r}", file=sys.stderr, flush=True)

    def _start_tls(self, client, sink):
        """The clear part: the sink's greeting and EHLO reply (STARTTLS
        added) pass to the client until it sends STARTTLS; then the
        handshake. Returns the client's TLS socket, None when the client
        left first."""
        from_client, from_sink = LineReader(client), LineReader(sink)
        greeting = from_sink.reply()
        if greeting is None:
            return None
        client.sendall(b"".join(greeting))
        while True:
            line = from_client.line()
            if line is None:
                return None
            verb = line[:8].upper().rstrip(b"\r\n")
            if verb == b"STARTTLS":
                if from_client.buffer:
                    raise ssl.SSLError("client sent more behind STARTTLS")
                client.sendall(b"220 2.0.0 Ready to start TLS\r\n")
                tls = self._context.wrap_socket(client, server_side=True)
                with self._handshakes.get_lock():
                    self._handshakes.value += 1
                return tls
            sink.sendall(line)
            reply = from_sink.reply()
            if reply is None:
                return None
            if verb[:4] == b"EHLO":
                reply[-1] = b"250-" + reply[-1][4:]
                reply.append(b"250 STARTTLS\r\n")
            client.sendall(b"".join(reply))

    @staticmethod
    def _relay(client, sink):
        """Bytes both ways until either side closes. Decrypted bytes the TLS
        layer already holds (pending) are passed on before waiting again."""
        selector = selectors.DefaultSelector()
        selector.register(client, selectors.EVENT_READ, sink)
        selector.register(sink, selectors.EVENT_READ, client)
        try:
            while True:
                pending = isinstance(client, ssl.SSLSocket) and client.pending() > 0
                ready = [(client, sink)] if pending else [
                    (key.fileobj, key.data) for key, _ in selector.select()]
                for source, target in ready:
                    data = source.recv(CHUNK)
                    if not data:
                        return
                    target.sendall(data)
        finally:
            selector.close()
