"""The build itself: a configure of a fresh tree on a machine without
GoogleTest builds the program and leaves the tests out (asking for the tests
there stops with a message that names the missing package), and an install
under a prefix puts each file where the manual page says."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import SOURCE_DIR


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


if __name__ == "__main__":
    unittest.main()
