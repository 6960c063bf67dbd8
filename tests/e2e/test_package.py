"""The Debian package: cpack -G DEB builds it from the build directory,
lintian finds no error in it, it unpacks (dpkg -x) into a temporary root
with the program, the gzipped manual page, the README, the copyright file,
the Debian changelog and the examples, every entry with the usual owner and
mode, and the program installed from it runs and delivers a message to a
real SMTP server."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import test_manpage
import test_unattended
from harness import EX_OK, SOURCE_DIR, SPOOLSEND, SmtpServer, Tree, config

BUILD_DIR = os.environ.get("SPOOLSEND_BUILD") or os.path.dirname(os.path.abspath(SPOOLSEND))


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(spoolsend VERSION ([0-9.]+)", f.read()).group(1)


def package_version():
    """The version of the latest entry of the package's changelog."""
    with open(os.path.join(SOURCE_DIR, "packaging", "changelog.Debian"), encoding="utf-8") as f:
        return re.match(r"spoolsend \(([^)]+)\) ", f.readline()).group(1)


def source_files(folder):
    """Paths of the files under a source folder, relative to it."""
    base = os.path.join(SOURCE_DIR, folder)
    found = []
    for directory, _, names in os.walk(base):
        found += [os.path.relpath(os.path.join(directory, n), base) for n in names]
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"),
                     "cpack or dpkg-deb is not installed")
@unittest.skipUnless(os.path.exists(os.path.join(BUILD_DIR, "CPackConfig.cmake")),
                     "no CPackConfig.cmake in the build directory " + BUILD_DIR)
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="spoolsend-package-")
        packages = os.path.join(cls.work, "packages")
        built = subprocess.run(
            ["cpack", "-G", "DEB", "-B", packages,
             "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")],
            cwd=cls.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if built.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + built.stdout.decode("utf-8", "replace"))
        debs = [n for n in os.listdir(packages) if n.endswith(".deb")]
        if len(debs) != 1:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("expected one package, found %r" % debs)
        cls.deb = os.path.join(packages, debs[0])
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)
        cls.program = os.path.join(cls.root, "usr", "bin", "spoolsend")
        cls.docs = os.path.join(cls.root, "usr", "share", "doc", "spoolsend")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], stdout=subprocess.PIPE,
                              check=True, timeout=60).stdout.decode("utf-8").strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "spoolsend")
        self.assertEqual(package_version(), project_version() + "-1")
        self.assertEqual(self.field("Version"), package_version())
        self.assertEqual(self.field("Maintainer"), "spoolsend developers <spoolsend@example.org>")
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6"):
            with self.subTest(library=library):
                self.assertRegex(depends, r"(^|, )%s( |,|$)" % re.escape(library))

    def test_files_land_where_the_manual_and_readme_say(self):
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertEqual(gzip.decompress(read(os.path.join(self.root,
                                                           "usr/share/man/man1/spoolsend.1.gz"))),
                         read(os.path.join(SOURCE_DIR, "doc/spoolsend.1")))
        self.assertEqual(read(os.path.join(self.docs, "README.md")),
                         read(os.path.join(SOURCE_DIR, "README.md")))
        self.assertEqual(read(os.path.join(self.docs, "copyright")),
                         read(os.path.join(SOURCE_DIR, "LICENSE")))
        self.assertEqual(gzip.decompress(read(os.path.join(self.docs, "changelog.Debian.gz"))),
                         read(os.path.join(SOURCE_DIR, "packaging/changelog.Debian")))
        units = {name: test_unattended.unit_text(name, "/usr/bin/spoolsend").encode()
                 for name in test_unattended.UNITS}
        for name in source_files("examples"):
            with self.subTest(example=name):
                if name.endswith(".in"):   # the service's template: the service itself
                    name = name.removesuffix(".in")
                    self.assertFalse(os.path.exists(os.path.join(self.docs, "examples",
                                                                 name + ".in")))
                    self.assertEqual(read(os.path.join(self.docs, "examples", name)),
                                     units[os.path.basename(name)])
                    continue
                self.assertEqual(read(os.path.join(self.docs, "examples", name)),
                                 read(os.path.join(SOURCE_DIR, "examples", name)))
        # The timer where "systemctl --user" finds it, for Debian a package's
        # own place, the service naming the installed program.
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "usr/lib/systemd/user"))),
                         sorted(units))
        for name, text in units.items():
            with self.subTest(unit=name):
                self.assertEqual(read(os.path.join(self.root, "usr/lib/systemd/user", name)), text)
        self.assertFalse(os.path.exists(os.path.join(self.root, "usr/share/systemd")))

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_manual_page_names_the_installed_examples(self):
        files = test_manpage.section(test_manpage.rendered(), "FILES", "EXAMPLES")
        self.assertIn("/usr/share/doc/spoolsend/examples/", test_manpage.squeeze(" ".join(files)))
        self.assertTrue(os.path.isfile(os.path.join(
            self.root, "usr/share/doc/spoolsend/examples/plain/wattcp.cfg")))

    def test_entries_are_owned_by_root_with_the_usual_modes(self):
        listing = subprocess.run(["dpkg-deb", "--contents", self.deb], stdout=subprocess.PIPE,
                                 check=True, timeout=60).stdout.decode("utf-8")
        entries = [line.split() for line in listing.splitlines()]
        self.assertIn("./usr/bin/spoolsend", [e[5] for e in entries])
        for mode, owner, _, _, _, path in entries:
            if path.endswith("/"):
                expected = "drwxr-xr-x"
            elif path == "./usr/bin/spoolsend":
                expected = "-rwxr-xr-x"
            else:
                expected = "-rw-r--r--"
            with self.subTest(path=path):
                self.assertEqual((mode, owner), (expected, "root/root"))

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error", self.deb],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        output = result.stdout.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, output)
        self.assertNotRegex(output, r"(?m)^E: ")

    def test_installed_program_reports_its_version(self):
        result = subprocess.run([self.program, "--version"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(result.returncode, EX_OK)
        self.assertEqual(result.stdout.decode("utf-8"), "spoolsend %s\n" % project_version())

    def test_installed_program_delivers_a_message(self):
        message = (b"From: Jo <jo@example.org>\r\n"
                   b"To: Ann <ann@example.net>\r\n"
                   b"Subject: from the package\r\n"
                   b"\r\n"
                   b"Delivered by the installed program.\r\n")
        with SmtpServer() as server, Tree() as tree:
            tree.write("wattcp.cfg", config(server.port, "popuser=jo",
                                            "domainslist=example.org"))
            tree.write("spool/m0001.out", b"marker\r\n" + message)
            result = subprocess.run([self.program], cwd=tree.path, input=b"",
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=60)
            output = result.stdout.decode("latin-1")
            self.assertEqual(result.returncode, EX_OK, output + result.stderr.decode("latin-1"))
            self.assertEqual(len(server.messages), 1, output)
            received = server.messages[0]
            self.assertEqual(received["mail_from"], "jo@example.org")
            self.assertEqual(received["rcpt_tos"], ["ann@example.net"])
            self.assertEqual(received["data"], message)
            self.assertIn("Sending: m0001.out", output)
            self.assertEqual(tree.listdir("spool"), [])


if __name__ == "__main__":
    unittest.main()
