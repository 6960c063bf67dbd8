"""The manual page: it renders without a single groff warning, documents
every configuration key, the screen's fixed texts and every exit status of
the program, and `spoolsend --help` shows the same synopsis and statuses."""

import os
import re
import shutil
import subprocess
import unittest

from harness import EX_OK, SOURCE_DIR, SPOOLSEND

PAGE = os.path.join(SOURCE_DIR, "doc", "spoolsend.1")

# Every key the program reads from the configuration file, as it is matched.
CONFIG_KEYS = [
    "color ", "statusline ", "$com_int=", "sockdelay=", "keepBuf=",
    "popuser=", "userid=", "popserver=", "host=", "domainslist=",
    "$msg_from=", "$msg_date=", "$cc_ignore=", "ka9q=", "HELO=",
    "x-mailer=", "$link=", "$syslog=",
    "$tls=", "$tls_ca=", "$tls_pin=", "$tls_name=", "$ehlo=", "$pipelining=", "$auth_user=", "$auth=",
    "$auth_secret=", "$auth_plaintext=",
]

# Fixed texts of the screen that a reader of the page must recognise.
SCREEN_TEXTS = [
    "Sending: ",
    "... now sending ",
    "!! MAIL NOT SENT !! Edit or delete spool\\ manually",
    "Deleting:",
    "Quit... ",
    "Press any key to continue ...",
]

LINK_FORMS = ["tcp:HOST:PORT", "tcp:HOST", "HOST:PORT", "[IPV6]:PORT",
              "serial:DEVICE", "exec:COMMAND"]

ENV = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")


def source_constants(relative_path, pattern):
    with open(os.path.join(SOURCE_DIR, relative_path), encoding="utf-8") as f:
        return re.findall(pattern, f.read())


def program_exit_statuses():
    """The statuses the program can end with, from its one table."""
    values = source_constants("src/base/fatal_error.h",
                              r"constexpr int k\w+ = (\d+);")
    return sorted(int(v) for v in values)


def fatal_error_statuses():
    """The statuses of the error screen's rows: every status but the run
    ends that show no error screen."""
    with open(os.path.join(SOURCE_DIR, "src/base/fatal_error.h"), encoding="utf-8") as f:
        text = f.read()
    values = dict(re.findall(r"constexpr int (k\w+) = (\d+);", text))
    table = text[text.index("kFatalErrors[]"):]
    names = re.findall(r"\{FatalError::k\w+,\s*\d+,\s*\"[^\"]*\",\s*exit_status::(k\w+)", table)
    return sorted(int(values[name]) for name in names)


def fatal_messages():
    """The five messages of the error screen, as the program holds them
    (error 3 has two rows, one per exit status)."""
    messages = source_constants("src/base/fatal_error.h",
                                r'\{FatalError::k\w+,\s*\d+,\s*"([^"]*)"')
    return list(dict.fromkeys(messages))


def plain(text):
    """groff's terminal output without overstrike and escape sequences."""
    text = re.sub(r".\x08", "", text)
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


def squeeze(text):
    return " ".join(text.split())


def groff(*options):
    return subprocess.run(
        ["groff", "-t", "-man", "-Tutf8", "-ww", *options, PAGE],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, timeout=60)


def rendered():
    result = groff("-rLL=80n")
    if result.returncode != 0 or result.stderr:
        raise AssertionError(result.stderr.decode("utf-8", "replace"))
    return plain(result.stdout.decode("utf-8"))


def section(text, title, next_title):
    """The lines between two headings of the rendered page."""
    lines = text.splitlines()
    titles = [line.strip() for line in lines]
    start = titles.index(title)
    end = titles.index(next_title, start + 1)
    return lines[start + 1:end]


def table_statuses(lines):
    """Numbers that open a row of a table: a number, then two blanks."""
    return [int(m.group(1)) for m in
            (re.match(r"\s+(\d+)\s{2,}\S", line) for line in lines) if m]


@unittest.skipUnless(shutil.which("groff"), "groff is not installed")
class ManualPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = rendered()
        cls.flat = squeeze(cls.text)

    def test_alternating_font_macros_glue_no_words(self):
        # .BR, .RB, .IR, ... join their arguments without blanks, so two
        # plain words side by side render as one ("givethecharacters").
        macro = re.compile(r"\.(BR|RB|IR|RI|BI|IB) (.*)")
        word = re.compile(r"[A-Za-z]{2,}[,.;:]?")
        with open(PAGE, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                found = macro.match(line)
                if not found:
                    continue
                arguments = re.findall(r'"(?:[^"]|"")*"|\S+', found.group(2))
                glued = [(a, b) for a, b in zip(arguments, arguments[1:])
                         if word.fullmatch(a) and word.fullmatch(b)]
                with self.subTest(line=number):
                    self.assertEqual(glued, [], line)

    def test_renders_without_warnings(self):
        # Continuous rendering as man(1) does it, and paged rendering, at the
        # widths of a usual terminal.
        for options in (["-rcR=1", "-rLL=80n"], ["-rcR=0", "-rLL=80n"],
                        ["-rcR=1", "-rLL=100n"]):
            with self.subTest(options=options):
                result = groff("-z", *options)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode("utf-8", "replace"), "")

    @unittest.skipUnless(shutil.which("man"), "man-db is not installed")
    def test_man_renders_it_cleanly(self):
        result = subprocess.run(
            ["man", "--warnings=w", "-l", PAGE], stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=ENV, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode("utf-8", "replace"), "")
        self.assertIn("SPOOLSEND(1)", plain(result.stdout.decode("utf-8")))

    @unittest.skipUnless(shutil.which("lexgrog"), "man-db is not installed")
    def test_name_section_feeds_whatis(self):
        # mandb reads the NAME line for whatis(1) and apropos(1).
        result = subprocess.run(["lexgrog", PAGE], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=ENV, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout.decode("utf-8"), r': "spoolsend - \S')

    def test_every_configuration_key_has_a_row_in_the_table(self):
        lines = section(self.text, "CONFIGURATION", "SPOOL ITEMS")
        for key in CONFIG_KEYS:
            with self.subTest(key=key):
                rows = [line for line in lines
                        if line.lstrip().startswith(key)
                        and re.match(r"\s+" + re.escape(key) + r"\S*\s{2,}\S", line)]
                self.assertTrue(rows, "no table row for %r" % key)

    def test_link_forms_and_files_are_documented(self):
        lines = section(self.text, "CONFIGURATION", "SPOOL ITEMS")
        for form in LINK_FORMS:
            with self.subTest(form=form):
                self.assertTrue(any(line.lstrip().startswith(form + " ")
                                    for line in lines), form)
        for name in ("wattcp.cfg", "$version", "spool/m????.out", "sequence.seq",
                     "news/pointer", "GROUPDIR/pointer", "GROUPDIR/mailto"):
            with self.subTest(name=name):
                self.assertIn(name, self.flat)

    def test_screen_texts_and_fatal_messages_appear_verbatim(self):
        messages = fatal_messages()
        self.assertEqual(len(messages), 5, messages)
        for text in SCREEN_TEXTS + messages:
            with self.subTest(text=text):
                self.assertIn(squeeze(text), self.flat)

    def test_exit_status_table_matches_the_program(self):
        statuses = table_statuses(section(self.text, "EXIT STATUS", "FILES"))
        self.assertEqual(sorted(statuses), program_exit_statuses())
        # The error screen's table gives each message its status too; a run
        # that ends with QUIT, and a usage error, show no error screen.
        screen = section(self.text, "The error screen", "KEYS")
        self.assertEqual(sorted(table_statuses(screen)), fatal_error_statuses())

    def test_every_section_a_reader_looks_for_is_there(self):
        for title in ("NAME", "SYNOPSIS", "DESCRIPTION", "CONFIGURATION",
                      "SPOOL ITEMS", "THE SCREEN", "KEYS", "EXIT STATUS",
                      "FILES", "EXAMPLES", "SAFETY", "MIGRATING FROM DOS"):
            with self.subTest(title=title):
                self.assertIn(title, self.text.splitlines())


@unittest.skipUnless(shutil.which("groff"), "groff is not installed")
class HelpMatchesPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = rendered()
        result = subprocess.run([SPOOLSEND, "--help"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        cls.status = result.returncode
        cls.help = result.stdout.decode("utf-8")

    def test_help_and_its_aliases_exit_0_with_the_same_text(self):
        self.assertEqual(self.status, EX_OK)
        for alias in ("-h", "/?"):
            with self.subTest(alias=alias):
                result = subprocess.run([SPOOLSEND, alias], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(result.returncode, EX_OK)
                self.assertEqual(result.stdout.decode("utf-8"), self.help)

    def test_help_lists_the_statuses_of_the_page_in_its_order(self):
        lines = self.help.split("Exit status:", 1)[1].splitlines()
        help_statuses = [int(m.group(1)) for m in
                         (re.match(r"\s+(\d+)\s+\S", line) for line in lines) if m]
        page_statuses = table_statuses(section(self.text, "EXIT STATUS", "FILES"))
        self.assertEqual(help_statuses, page_statuses)

    def test_help_synopsis_is_the_page_synopsis(self):
        page = [squeeze(line) for line in section(self.text, "SYNOPSIS", "DESCRIPTION")
                if line.strip()]
        usage = [squeeze(line.replace("Usage:", "", 1))
                 for line in self.help.split("\n\n", 1)[0].splitlines()]
        self.assertEqual(usage, page)


if __name__ == "__main__":
    unittest.main()
