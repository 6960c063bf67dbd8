"""A tree copied from a DOS machine works as it is: upper-case names
(WATTCP.CFG, $VERSION, SPOOL/M0001.OUT), CR LF configuration lines with the
TCP/IP package's own lines and a closing Ctrl-Z, upper-case keys, a message
saved with LF alone, and a KA9Q tree whose paths are written with "\"."""

import os
import unittest

from harness import EX_OK, ScriptedPeer, Tree, run_spoolsend


def dos_lines(*lines):
    return "".join(line + "\r\n" for line in lines)


def dos_config(port, *lines, helo="on"):
    """A WATTCP.CFG as DOS left it: CR LF, the package's lines, Ctrl-Z."""
    return dos_lines(
        "# WATTCP.CFG",
        "my_ip=192.168.0.5",
        "netmask=255.255.255.0",
        "nameserver=192.168.0.1",
        "POPUSER=JO",
        "HOST=MAIL",
        "DOMAINSLIST=EXAMPLE.ORG",
        "HELO=" + helo,
        "$LINK=tcp:127.0.0.1:%d" % port,
        "SOCKDELAY=10",
        *lines) + "\x1a"


def mail_commands(peer):
    return [c for c in peer.commands if c.startswith((b"MAIL", b"RCPT"))]


class DosTreeTest(unittest.TestCase):
    def test_upper_case_tree_with_crlf_configuration(self):
        crlf_message = dos_lines(
            "JO@MAIL.EXAMPLE.ORG",
            "From: Jo Smith <jo@example.org>",
            "To: Ann <ann@example.net>",
            "Subject: from DOS",
            "",
            "Line one.",
            ".a line with a period")
        lf_message = ("JO@MAIL.EXAMPLE.ORG\n"
                      "To: bob@example.net\n"
                      "Subject: from a Unix editor\n"
                      "\n"
                      "Body.\n")
        with ScriptedPeer() as peer, Tree() as tree:
            tree.write("WATTCP.CFG", dos_config(peer.port))
            tree.write("$VERSION", dos_lines("DOSMAIL 2.1"))
            tree.write("SPOOL/M0001.OUT", crlf_message)
            tree.write("SPOOL/M0002.OUT", lf_message)
            result = run_spoolsend(tree.path)
            self.assertEqual(result.status, EX_OK, result.text)
            # The keys were found in upper case, the lines split at CR LF.
            self.assertEqual(peer.commands[0], b"HELO EXAMPLE.ORG")
            self.assertIn("Sending: M0001.OUT", result.text)
            self.assertIn("Sending: M0002.OUT", result.text)
            self.assertEqual(sorted(mail_commands(peer)), sorted([
                b"MAIL FROM:<jo@example.org>", b"RCPT TO:<ann@example.net>",
                b"MAIL FROM:<jo@mail.example.org>", b"RCPT TO:<bob@example.net>"]))
            self.assertEqual(sorted(peer.messages), sorted([
                b"From: Jo Smith <jo@example.org>\r\n"
                b"To: Ann <ann@example.net>\r\n"
                b"Subject: from DOS\r\n"
                b"X-Mailer: DOSMAIL 2.1\r\n"
                b"\r\n"
                b"Line one.\r\n"
                b"..a line with a period\r\n",
                b"To: bob@example.net\r\n"
                b"Subject: from a Unix editor\r\n"
                b"X-Mailer: DOSMAIL 2.1\r\n"
                b"\r\n"
                b"Body.\r\n"]))
            self.assertEqual(tree.listdir("SPOOL"), [])

    def test_upper_case_helo_value_is_a_domain(self):
        # Keys are found in any case, values are taken as written: only
        # "on" sends the domainslist domain.
        for value, sent in (("ON", b"HELO ON"), ("on", b"HELO EXAMPLE.ORG")):
            with self.subTest(value=value), ScriptedPeer() as peer, Tree() as tree:
                tree.write("WATTCP.CFG", dos_config(peer.port, helo=value))
                result = run_spoolsend(tree.path)
                self.assertEqual(result.status, EX_OK, result.text)
                self.assertEqual(peer.commands[0], sent)

    def test_ka9q_tree_with_backslash_paths(self):
        group = "HOME\\NOS\\SPOOL\\NEWS\\LOCAL\\CLUB"
        with ScriptedPeer() as peer, Tree() as tree:
            tree.write("WATTCP.CFG", dos_config(peer.port, "KA9Q=HOME\\NOS"))
            tree.write("HOME/NOS/MQUEUE/SEQUENCE.SEQ", dos_lines("12"))
            tree.write("HOME/NOS/MQUEUE/12.WRK", dos_lines(
                "mail.example.org", "jo@mail.example.org", "carl@example.net"))
            tree.write("HOME/NOS/MQUEUE/12.TXT", dos_lines(
                "To: carl@example.net", "Subject: queued on DOS", "", "Hi Carl."))
            tree.write("HOME/NOS/NEWS/POINTER", dos_lines("local.club " + group))
            club = group.replace("\\", "/") + "/"
            tree.write(club + "POINTER", dos_lines("0"))
            tree.write(club + "MAILTO", dos_lines(
                "To: club@example.org From: Club <club@example.org> Reply-To: club@example.org",
                "To: ann@example.net"))
            tree.write(club + "1", dos_lines(
                "Path: bbs!jo", "From: jo@example.org", "Newsgroups: local.club",
                "Subject: meeting", "", "Tonight."))
            result = run_spoolsend(tree.path)
            self.assertEqual(result.status, EX_OK, result.text)
            self.assertEqual(sorted(mail_commands(peer)), sorted([
                b"MAIL FROM:<jo@mail.example.org>", b"RCPT TO:<carl@example.net>",
                b"MAIL FROM:<jo@mail.example.org>", b"RCPT TO:<ann@example.net>"]))
            self.assertIn(b"To: club@example.org\r\n"
                          b"From: Club <club@example.org>\r\n"
                          b"Reply-To: club@example.org\r\n"
                          b"Subject: meeting\r\n"
                          b"\r\n"
                          b"Tonight.\r\n", peer.messages)
            # Both jobs are gone, .txt and .wrk alike, whatever their case.
            left = [n.lower() for n in tree.listdir("HOME/NOS/MQUEUE")]
            self.assertEqual([n for n in left if n.endswith((".txt", ".wrk"))], [])
            self.assertEqual(tree.read(club + "POINTER"), b"1\r\n")


if __name__ == "__main__":
    unittest.main()
