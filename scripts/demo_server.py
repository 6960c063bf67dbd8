#!/usr/bin/python3
"""A test SMTP server for scripts/demo.sh: Debian's aiosmtpd on a free
loopback port, storing every message it accepts in a Maildir.

    demo_server.py MAILDIR

Prints the port on its first line, then one line per accepted message
(envelope and the Maildir file), and runs until it is terminated."""

import mailbox
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller


class MaildirHandler:
    def __init__(self, path):
        self.maildir = mailbox.Maildir(path, create=True)

    async def handle_DATA(self, _server, _session, envelope):
        key = self.maildir.add(envelope.original_content or envelope.content)
        print("stored %s: from <%s> to %s" % (
            key, envelope.mail_from, ", ".join("<%s>" % r for r in envelope.rcpt_tos)),
            flush=True)
        return "250 OK stored as %s" % key


def free_loopback_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: demo_server.py MAILDIR")
    controller = Controller(MaildirHandler(sys.argv[1]), hostname="127.0.0.1",
                            port=free_loopback_port())
    controller.start()
    print(controller.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
