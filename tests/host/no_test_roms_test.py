#!/usr/bin/python3
"""Configuring without the public test ROMs: the warning names every test that is then set up and says how many
there are, and the one that stands for the missing suite fails saying where the ROMs go.

usage: no_test_roms_test.py CMAKE CTEST SOURCE_DIR C_COMPILER CXX_COMPILER [unittest arguments]
"""
import re
import subprocess
import sys
import tempfile
import unittest

CMAKE = CTEST = SOURCE = CC = CXX = None
COUNT_WORDS = {1: "One test is", 2: "Two tests are", 3: "Three tests are", 4: "Four tests are"}


class NoTestRoms(unittest.TestCase):
    def test_warning_says_what_is_set_up(self):
        with tempfile.TemporaryDirectory() as folder:
            build = folder + "/build"
            configured = subprocess.run(
                [CMAKE, "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_C_COMPILER=" + CC,
                 "-DCMAKE_CXX_COMPILER=" + CXX, "-DZANTHOR_TESTROMS=" + folder + "/no-roms",
                 "-DZANTHOR_REQUIRE_TESTS=OFF"],
                capture_output=True, text=True, timeout=300)
            self.assertEqual(configured.returncode, 0, configured.stderr)
            warning = re.search(r"Public test ROMs not found:(.*?)\n\n", configured.stderr, re.S)
            self.assertIsNotNone(warning, configured.stderr)
            said = " ".join(warning.group(1).split())  # CMake wraps the message

            listed = subprocess.run([CTEST, "--test-dir", build, "-N"], capture_output=True, text=True, timeout=60)
            names = re.findall(r"Test +#\d+: (\S+)", listed.stdout)
            self.assertTrue(names, listed.stdout)
            self.assertIn(COUNT_WORDS.get(len(names), "%d tests are" % len(names)) + " set up", said)
            for name in names:
                self.assertIn(name, said)

            # It needs nothing built: it only prints the message.
            stand_in = subprocess.run([CTEST, "--test-dir", build, "-R", "^public_test_roms$", "--output-on-failure"],
                                      capture_output=True, text=True, timeout=60)
            self.assertNotEqual(stand_in.returncode, 0, stand_in.stdout)
            self.assertIn("The test suite needs them in ../shared/testroms", " ".join(stand_in.stdout.split()))


if __name__ == "__main__":
    CMAKE, CTEST, SOURCE, CC, CXX = (sys.argv.pop(1) for _ in range(5))
    unittest.main()
