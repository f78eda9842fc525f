#!/usr/bin/python3
"""./dev's wait for the package locks (cmake/apt_wait.sh) against a stand-in apt-get that refuses its lock
a given number of times for each command (update, install): the wait is said once and limited once for the
whole run, across apt-get calls and the child processes that source the file again, and giving up has a line of
its own.

usage: apt_wait_test.py APT_WAIT_SH [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

APT_WAIT_SH = None

FAKE_APT_GET = textwrap.dedent("""\
    #!/bin/bash
    # Refuses the lock while the count in $FAKE_APT_STATE.COMMAND (update, install) is above zero, then succeeds.
    left=$(cat "$FAKE_APT_STATE.$1")
    echo "$1" >>"$FAKE_APT_STATE.log"
    if ((left != 0)); then
      echo $((left - 1)) >"$FAKE_APT_STATE.$1"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      exit 100
    fi
    exit 0
    """)


class AptWait(unittest.TestCase):
    def run_script(self, refusals, script, limit=3):
        with tempfile.TemporaryDirectory() as folder:
            fake = os.path.join(folder, "apt-get")
            with open(fake, "w") as f:
                f.write(FAKE_APT_GET)
            os.chmod(fake, 0o755)
            state = os.path.join(folder, "state")
            for command, count in zip(("update", "install"), refusals):
                with open(f"{state}.{command}", "w") as f:
                    f.write(f"{count}\n")
            env = dict(os.environ, PATH=f"{folder}:{os.environ['PATH']}", FAKE_APT_STATE=state,
                       APT_WAIT_LIMIT=str(limit), APT_WAIT_STEP="1", APT_WAIT_SH=APT_WAIT_SH)
            for name in ("ZANTHOR_APT_WAITED", "ZANTHOR_APT_WAIT_SAID"):
                env.pop(name, None)
            done = subprocess.run(["bash", "-c", f'source "$APT_WAIT_SH"\n{script}'], env=env,
                                  capture_output=True, text=True, timeout=60)
            with open(state + ".log") as f:
                made = f.read().split()
            return done, (made.count("update"), made.count("install"))

    def test_cases(self):
        # The second call runs in a child process that sources the file again, as cmake/windows/deps.sh does.
        two_calls = ('apt_get update; first=$?\n'
                     'bash -c \'source "$APT_WAIT_SH"; apt_get install x\'; second=$?\n'
                     'echo "status $first $second"')
        # Three one-second waits in all (the limit), shared by both calls.
        cases = [
            # (name, refusals of update and install, expected statuses, their apt-get calls, "Gave up" lines)
            ("free at once", (0, 0), "status 0 0", (1, 1), 0),
            # Two waits, then one: the second call is freed on the last wait the limit leaves it.
            ("held over both calls, freed in time", (2, 1), "status 0 0", (3, 2), 0),
            # Two waits, then the one left: the second call gives up where a fresh limit would wait on.
            ("held over both calls, past the limit together", (2, 2), "status 0 100", (3, 2), 1),
            # The first call uses up the waits, the second gives up at once.
            ("held past the limit", (99, 99), "status 100 100", (4, 1), 2),
        ]
        for name, refusals, statuses, calls, gave_up_lines in cases:
            with self.subTest(name):
                done, made = self.run_script(refusals, two_calls)
                self.assertIn(statuses, done.stdout)
                self.assertEqual(made, calls)
                waiting = [line for line in done.stderr.splitlines() if line.startswith("Waiting for")]
                self.assertEqual(len(waiting), 1 if any(refusals) else 0, done.stderr)
                gave_up = [line for line in done.stderr.splitlines() if line.startswith("Gave up")]
                self.assertEqual(len(gave_up), gave_up_lines, done.stderr)
                if gave_up_lines:
                    self.assertIn("E: Could not get lock", done.stderr)  # apt's own reason stays too


if __name__ == "__main__":
    APT_WAIT_SH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
