"""The bench's STARTTLS front for Postfix's smtp-sink, which speaks no TLS
itself: starttls_front.cpp, built beside the program (cmake --build build
--target starttls_front; bench/run.sh does it).

bench.py's TLS case runs the same spool through a front twice: once in the
clear, where the front only passes bytes both ways, and once with STARTTLS,
where the front adds STARTTLS to the sink's EHLO reply, answers STARTTLS
itself, runs the server's side of the handshake (GnuTLS) and then passes
the decrypted bytes both ways. Both runs take the same path through the
same relay loop, so their ratio is what TLS costs the session: the
handshake (once per run) and the encryption of every byte, on both sides.

make_certificate() makes a self-signed certificate by the openssl command;
the run accepts it by its SHA-256 ($tls_pin=).
"""

import hashlib
import os
import ssl
import subprocess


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


class StartTlsFront:
    """The front program on a loopback port in front of the sink; `tls`
    says whether it offers STARTTLS. `handshakes` counts the TLS sessions
    started (the program writes the count to a file of its own before it
    relays a byte of the session); what goes wrong it prints on standard
    error."""

    def __init__(self, program, sink_port, cert, key, tls, directory):
        self._count_file = os.path.join(directory, "handshakes-" + ("tls" if tls else "clear"))
        self._process = subprocess.Popen(
            [program, str(sink_port), cert, key, "tls" if tls else "clear", self._count_file],
            stdout=subprocess.PIPE, text=True)
        line = self._process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError(f"{program} did not start (said {line!r})")
        self.port = int(line)

    @property
    def handshakes(self):
        try:
            with open(self._count_file, encoding="ascii") as f:
                return int(f.read() or 0)
        except FileNotFoundError:
            return 0

    def stop(self):
        self._process.terminate()
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._process.stdout.close()
