"""The build itself: a configure of a fresh tree on a machine without
GoogleTest builds the program and leaves the tests out (asking for the tests
there stops with a message that names the missing package), and an install
under a prefix puts each file in the GNU directories, the examples where the
manual page says, and the systemd user units where the user manager finds
them for a prefix in the home directory, passing systemd's own check."""

import os
import shutil
import subprocess
import tempfile
import unittest

import test_manpage
import test_unattended
from harness import SOURCE_DIR, SPOOLSEND

BUILD_DIR = os.environ.get("SPOOLSEND_BUILD") or os.path.dirname(os.path.abspath(SPOOLSEND))


def configure(build, *options):
    """cmake's configure step of the source tree into build, GoogleTest
    hidden as on a machine without libgtest-dev."""
    return subprocess.run(
        ["cmake", "-S", SOURCE_DIR, "-B", build, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE",
         *options],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)


@unittest.skipUnless(shutil.which("cmake"), "cmake is not installed")
class ConfigureWithoutGoogleTestTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="spoolsend-build-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_default_configure_builds_the_program_without_tests(self):
        build = os.path.join(self.work, "build")
        result = configure(build)
        output = result.stdout.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, output)
        self.assertIn("GoogleTest not found", output)
        self.assertFalse(os.path.exists(os.path.join(build, "tests")), output)
        targets = subprocess.run(["cmake", "--build", build, "--target", "help"],
                                 stdout=subprocess.PIPE, timeout=120).stdout.decode()
        self.assertIn("spoolsend", targets)
        self.assertNotIn("unit_tests", targets)

    def test_asking_for_the_tests_names_the_missing_package(self):
        result = configure(os.path.join(self.work, "build"), "-DSPOOLSEND_TESTS=ON")
        output = result.stdout.decode("utf-8", "replace")
        self.assertNotEqual(result.returncode, 0, output)
        self.assertIn("libgtest-dev", output)
        self.assertIn("-DSPOOLSEND_TESTS=OFF", output)


def installed_files(root):
    """Paths of the files under root, relative to it."""
    found = []
    for directory, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(directory, n), root) for n in names]
    return sorted(found)


@unittest.skipUnless(shutil.which("cmake"), "cmake is not installed")
@unittest.skipUnless(os.path.exists(os.path.join(BUILD_DIR, "cmake_install.cmake")),
                     "no cmake_install.cmake in the build directory " + BUILD_DIR)
class InstallUnderAPrefixTest(unittest.TestCase):
    """The README's install: "cmake --install build --prefix ~/.local", with
    a home directory of the test's own."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="spoolsend-install-")
        cls.home = os.path.join(cls.work, "home")
        cls.prefix = os.path.join(cls.home, ".local")
        result = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if result.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError(result.stdout.decode("utf-8", "replace"))
        cls.files = installed_files(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_files_go_to_the_gnu_directories(self):
        # The service's template is installed as the service itself.
        examples = ["share/doc/spoolsend/examples/" + name.removesuffix(".in")
                    for name in installed_files(os.path.join(SOURCE_DIR, "examples"))]
        expected = ["bin/spoolsend", "share/doc/spoolsend/README.md",
                    "share/doc/spoolsend/LICENSE", "share/systemd/user/spoolsend.service",
                    "share/systemd/user/spoolsend.timer"] + examples
        for name in expected:
            with self.subTest(file=name):
                self.assertIn(name, self.files)
        man = [name for name in self.files if name.startswith("share/man/man1/spoolsend.1")]
        self.assertEqual(len(man), 1, self.files)
        self.assertTrue(os.access(os.path.join(self.prefix, "bin/spoolsend"), os.X_OK))
        self.assertFalse([name for name in self.files if name.endswith(".in")], self.files)

    def test_units_name_the_installed_program(self):
        program = os.path.join(self.prefix, "bin", "spoolsend")
        for where in ("share/systemd/user", "share/doc/spoolsend/examples/systemd"):
            for name in test_unattended.UNITS:
                with self.subTest(unit=name, where=where), open(
                        os.path.join(self.prefix, where, name), encoding="utf-8") as f:
                    self.assertEqual(f.read(), test_unattended.unit_text(name, program))

    def systemd_analyze(self, *args):
        """systemd-analyze for the user manager of the test's home directory,
        the installed manual page where Documentation= looks for it."""
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=runtime,
                   MANPATH=os.path.join(self.prefix, "share", "man"))
        return subprocess.run(["systemd-analyze", "--user", *args], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env, timeout=120)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd is not installed")
    def test_units_are_found_by_the_user_manager_and_pass_its_check(self):
        unit_dir = os.path.join(self.prefix, "share", "systemd", "user")
        paths = self.systemd_analyze("unit-paths")
        self.assertEqual(paths.returncode, 0, paths.stdout)
        self.assertIn(unit_dir, paths.stdout.decode("utf-8", "replace").splitlines())
        installed = [os.path.join(unit_dir, name) for name in test_unattended.UNITS]
        # The same units with ExecStart= naming a program that is not there.
        broken_dir = os.path.join(self.work, "broken")
        os.makedirs(broken_dir, exist_ok=True)
        broken = [os.path.join(broken_dir, name) for name in test_unattended.UNITS]
        missing_program = os.path.join(self.prefix, "bin", "spoolsend-not-there")
        for name, path in zip(test_unattended.UNITS, broken):
            with open(path, "w", encoding="utf-8") as f:
                f.write(test_unattended.unit_text(name, missing_program))
        for case, units, passes in (("installed", installed, True), ("broken", broken, False)):
            with self.subTest(case):
                result = self.systemd_analyze("verify", *units)
                output = result.stdout.decode("utf-8", "replace")
                if passes:
                    self.assertEqual((result.returncode, output), (0, ""))
                else:
                    self.assertNotEqual(result.returncode, 0, output)
                    self.assertIn("spoolsend-not-there", output)

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_manual_page_names_the_installed_examples(self):
        files = test_manpage.section(test_manpage.rendered(), "FILES", "EXAMPLES")
        self.assertIn("PREFIX/share/doc/spoolsend/examples/",
                      test_manpage.squeeze(" ".join(files)))
        self.assertIn("share/doc/spoolsend/examples/plain/wattcp.cfg", self.files)


if __name__ == "__main__":
    unittest.main()
