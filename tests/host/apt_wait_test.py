#!/usr/bin/python3
"""./dev's wait for the package locks (cmake/apt_wait.sh) against a stand-in apt-get that refuses its lock a
given number of times: the wait is said once and limited once for the whole run, across apt-get calls and the
child processes that source the file again, and giving up has a line of its own.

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
    # Refuses the lock while the count in $FAKE_APT_STATE is above zero, then succeeds.
    left=$(cat "$FAKE_APT_STATE")
    echo "call $*" >>"$FAKE_APT_STATE.log"
    if ((left != 0)); then
      echo $((left - 1)) >"$FAKE_APT_STATE"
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
            with open(state, "w") as f:
                f.write(f"{refusals}\n")
            env = dict(os.environ, PATH=f"{folder}:{os.environ['PATH']}", FAKE_APT_STATE=state,
                       APT_WAIT_LIMIT=str(limit), APT_WAIT_STEP="1", APT_WAIT_SH=APT_WAIT_SH)
            for name in ("ZANTHOR_APT_WAITED", "ZANTHOR_APT_WAIT_SAID"):
                env.pop(name, None)
            done = subprocess.run(["bash", "-c", f'source "$APT_WAIT_SH"\n{script}'], env=env,
                                  capture_output=True, text=True, timeout=60)
            with open(state + ".log") as f:
                calls = len(f.read().splitlines())
            return done, calls

    def test_cases(self):
        # The second call runs in a child process that sources the file again, as cmake/windows/deps.sh does.
        two_calls = ('apt_get update; first=$?\n'
                     'bash -c \'source "$APT_WAIT_SH"; apt_get install x\'; second=$?\n'
                     'echo "status $first $second"')
        cases = [
            # (name, refusals, expected statuses, apt-get calls, gives up)
            ("free at once", 0, "status 0 0", 2, False),
            ("held over both calls, freed in time", 2, "status 0 0", 4, False),
            # Three one-second waits in all: the first call uses them up, the second gives up at once.
            ("held past the limit", 99, "status 100 100", 5, True),
        ]
        for name, refusals, statuses, calls, gives_up in cases:
            with self.subTest(name):
                done, made = self.run_script(refusals, two_calls)
                self.assertIn(statuses, done.stdout)
                self.assertEqual(made, calls)
                waiting = [line for line in done.stderr.splitlines() if line.startswith("Waiting for")]
                self.assertEqual(len(waiting), 1 if refusals else 0, done.stderr)
                gave_up = [line for line in done.stderr.splitlines() if line.startswith("Gave up")]
                self.assertEqual(len(gave_up), 2 if gives_up else 0, done.stderr)
                if gives_up:
                    self.assertIn("E: Could not get lock", done.stderr)  # apt's own reason stays too


if __name__ == "__main__":
    APT_WAIT_SH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
