#!/usr/bin/python3
"""What a short Python script does to flush a spool: one smtplib connection,
RSET before every message, the spool item read (its first line is not
sent), sent and deleted.

usage: smtplib_loop.py PORT SPOOL_DIR SENDER RECIPIENT
"""

import os
import smtplib
import sys


def main():
    port, spool, sender, recipient = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    with smtplib.SMTP("127.0.0.1", int(port), local_hostname="example.org") as smtp:
        smtp.helo("example.org")
        for name in sorted(os.listdir(spool)):
            path = os.path.join(spool, name)
            with open(path, "rb") as f:
                f.readline()
                data = f.read()
            smtp.rset()
            smtp.sendmail(sender, [recipient], data)
            os.unlink(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
