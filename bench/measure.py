"""What the benchmark scripts share: a child's CPU time on one pinned core, and the machine's load."""
import os
import subprocess
import tempfile


def default_cpu():
    """The core the runs are pinned to unless a script is told another: the last one."""
    return os.cpu_count() - 1


def pinned(cpu, argv):
    return ["taskset", "-c", str(cpu)] + argv


def load_text():
    one, five, fifteen = os.getloadavg()
    return "load average %.2f %.2f %.2f on %d cores" % (one, five, fifteen, os.cpu_count())


def child_seconds(command, env=None):
    """CPU seconds (user + system, from the child's resource usage) of one run of `command`, and its standard
    output. A shared machine's other load counts as little as it can in these."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        out.seek(0)
        text = out.read().decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("failed (%d): %s" % (os.waitstatus_to_exitcode(status), " ".join(command)))
    return usage.ru_utime + usage.ru_stime, text


def alternating(count, items):
    """The items `count` times over, the order reversed every other round, so no item always runs right after the
    same neighbour."""
    for run in range(count):
        yield run, (items if run % 2 == 0 else list(reversed(items)))
