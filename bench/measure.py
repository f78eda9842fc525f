"""What the benchmark scripts share: a child's CPU time on one pinned core, the machine's load, and how much of a
translated program's run is interpreted."""
import os
import re
import subprocess
import tempfile

# The interpreter summary's fallback reasons, in words.
REASONS = {"page_not_compiled": "code in RAM", "writable_hram": "code in HRAM",
           "bank_not_compiled": "banks without translation", "address_not_compiled": "addresses without translation"}
# From this share on, a "translated" run mostly measures the interpreter (cpu_instrs runs its tests from RAM, where
# no translation reaches): it is labelled as run through its translation, and no translated/interpreted ratio is
# given, which would measure the interpreter against itself.
MOSTLY_INTERPRETED = 0.5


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


def interpreted_share(argv, cycles):
    """(share of `cycles` that the run `argv` spent in the interpreter, the reason most of them fell back for), from
    one untimed run with its fallback statistics."""
    log = subprocess.run(argv + ["--report-interpreter-hotspots"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    summary = re.search(r"^\[INTERP\] Summary: .* interpreter_cycles=(\d+)$", log, re.M)
    if not summary:
        return 0.0, None  # nothing ran interpreted
    by_reason = {}
    for site in re.finditer(r"^\[INTERP\] Fallback site .* reason=(\S+) .* cycles=(\d+) first_frame=", log, re.M):
        by_reason[site.group(1)] = by_reason.get(site.group(1), 0) + int(site.group(2))
    reason = max(by_reason, key=by_reason.get) if by_reason else None
    return int(summary.group(1)) / max(cycles, 1), REASONS.get(reason, reason)


def frame_cycles(argv):
    """The emulated cycles of the run `argv`, from its frame lines (one untimed run)."""
    log = subprocess.run(argv + ["--log-slow-frames", "0.0000001"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    return sum(int(re.search(r"cycles=(\d+)", line).group(1)) for line in log.splitlines()
               if line.startswith("[FRAME]"))


def share_text(share, reason):
    return "%.1f %% of the cycles interpreted%s" % (100 * share, ", most for " + reason if reason else "")


def through_translation(share, reason):
    """The label of a translated program's rows when it runs mostly interpreted."""
    return "through its translation (runs %.0f %% interpreted%s)" % (100 * share, ": " + reason if reason else "")
