#!/usr/bin/env python3
"""Changes the game's code one instruction at a time and lists the changes that no guest test notices.

Each change keeps the instruction's size, so that no address moves: an immediate constant (+1, or one bit of a
mask), the bit number of BIT/RES/SET (bit ^ 1), a condition (NZ<->Z, NC<->C); with --ops also a memory address
(+1). Only instructions assembled from the code modules guest/bankNN_*.s are changed, never the data set.

The changed bytes go straight into a copy of the built image (build/guest/guest.gb) in a scratch folder: nothing
is assembled, translated or compiled again. The guest tests read the image named by ZANTHOR_MUTANT_IMAGE and then
run every case interpreted (the linked translation is of the built image; the differential tests keep the two
forms equal). A first run of the unchanged image records which image bytes each test runs (ZANTHOR_GUEST_COVERAGE),
so that a change is tried only against the tests that reach it, stopping at the first failure; a change no test
reaches survives without a run. The OAM DMA routine, which the start-up copies from bank 5 to HRAM and the VBlank
handler calls there, counts as reached at its image. The guest tests run are the home bank test binary and the
tune check; the recorded play-through (guest_playthrough_*) is deliberately left out, since failing it does not say
where the fault is, as are the whole-program runs through the translated program (guest_actor_input,
guest_scene_frames, guest_capture_differential), which cannot run a changed image.

usage: tools/mutate/mutate.py [--build build] [--banks 0,1,5,6] [--jobs 2] [--ops imm8,imm16,bit,cond,addr]
                              [--budget SECONDS] [--mutations FILE] [--sites BANK:ADDR[-ADDR],...] [--out DIR]
                              [--survivors-of REPORT]
--budget (default 20, 0 for none) runs each change against the cheapest tests that reach it, up to that much of
their run time on the unchanged image: the long room runs rarely fail where no short case does.
FILE lists chosen changes, one a line: "BANK:ADDR HEXBYTES  [# note]" (the new bytes at that instruction); the
report gives for each the test that failed and its first failed expectation.
REPORT is an earlier run's report.txt or progress.txt: only the changes it lists as surviving are tried again (with
the banks, --ops and --sites as given), so that an "after" figure of a whole bank takes minutes.
Prints the survivors per bank and writes DIR/report.txt and DIR/results.json.
"""
import argparse
import bisect
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Instruction lengths of the unprefixed opcodes (CB xx is 2).
LEN2 = {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE,
        0x18, 0x20, 0x28, 0x30, 0x38, 0xE0, 0xF0, 0xE8, 0xF8, 0xCB, 0x10}
LEN3 = {0x01, 0x11, 0x21, 0x31, 0x08, 0xC2, 0xC3, 0xCA, 0xD2, 0xDA, 0xC4, 0xCC, 0xCD, 0xD4, 0xDC, 0xEA, 0xFA}
IMM8 = {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E, 0xC6, 0xCE, 0xD6, 0xDE, 0xFE}
MASK8 = {0xE6, 0xEE, 0xF6}  # AND, XOR, OR: one bit of the mask changes
IMM16 = {0x01, 0x11, 0x21}
CONDITIONS = {0x20, 0x28, 0x30, 0x38, 0xC2, 0xCA, 0xD2, 0xDA, 0xC4, 0xCC, 0xD4, 0xDC, 0xC0, 0xC8, 0xD0, 0xD8}
ADDRESSES8 = {0xE0, 0xF0}
ADDRESSES16 = {0xEA, 0xFA}


def length(op):
    return 2 if op in LEN2 else 3 if op in LEN3 else 1


def offset(bank, address):
    return address if address < 0x4000 else bank * 0x4000 + (address - 0x4000)


def location(at):
    """(bank, address) of an image offset, the inverse of offset()."""
    return (0, at) if at < 0x4000 else (at // 0x4000, 0x4000 + at % 0x4000)


def mutations_of(image, at, ops):
    """(new bytes, description) for each same-size change of the instruction at image offset `at`."""
    op = image[at]
    out = []
    if op in IMM8 and "imm8" in ops:
        n = image[at + 1]
        out.append((bytes([op, (n + 1) & 0xFF]), f"constant {n:02X}h -> {(n + 1) & 0xFF:02X}h"))
    elif op in MASK8 and "imm8" in ops:
        n = image[at + 1]
        m = n ^ (n & -n) if n else 0x01
        out.append((bytes([op, m]), f"mask {n:02X}h -> {m:02X}h"))
    elif op in IMM16 and "imm16" in ops:
        n = image[at + 1] | image[at + 2] << 8
        m = (n + 1) & 0xFFFF
        out.append((bytes([op, m & 0xFF, m >> 8]), f"constant {n:04X}h -> {m:04X}h"))
    elif op == 0xCB and "bit" in ops and image[at + 1] >= 0x40:
        b = image[at + 1]
        out.append((bytes([op, b ^ 0x08]), f"bit {(b >> 3) & 7} -> {((b >> 3) & 7) ^ 1}"))
    elif op in CONDITIONS and "cond" in ops:
        names = ["nz", "z", "nc", "c"]
        c = (op >> 3) & 3
        out.append((bytes([op ^ 0x08]) + bytes(image[at + 1:at + length(op)]),
                    f"condition {names[c]} -> {names[c ^ 1]}"))
    elif op in ADDRESSES8 and "addr" in ops:
        n = image[at + 1]
        out.append((bytes([op, (n + 1) & 0xFF]), f"address FF{n:02X} -> FF{(n + 1) & 0xFF:02X}"))
    elif op in ADDRESSES16 and "addr" in ops:
        n = image[at + 1] | image[at + 2] << 8
        m = (n + 1) & 0xFFFF
        out.append((bytes([op, m & 0xFF, m >> 8]), f"address {n:04X} -> {m:04X}"))
    return out


# A listing line: the address (bank << 16 | address) in columns 6-11, the bytes, the source line's number ending in
# column 38, the source text from column 40.
ADDRESS = re.compile(r"^      ([0-9A-F]{6}) ")
LABEL = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_]*)::")
MNEMONIC = re.compile(r"^\s*(?:[A-Za-z_][A-Za-z0-9_]*::?\s*)*([a-z]+)\b")


def code_sites(build, banks, listing):
    """Instruction starts assembled from the code modules: (offset, bank, address, source, line, routine, text)."""
    sites = []
    for source in sorted((ROOT / "guest").glob("bank*.s")):
        lst = build / "guest" / f"guest_{source.stem}.lst"
        if not lst.exists():
            continue
        routine, routine_at = "-", None
        line_of = {}
        for raw in lst.read_text(errors="replace").splitlines():
            m = ADDRESS.match(raw)
            if not m or len(raw) <= 40:
                continue
            label = LABEL.match(raw[40:])
            if label:
                # The descriptive name where a routine has one, else its entry name.
                if not label.group(1).startswith("func_") or routine_at != m.group(1):
                    routine = label.group(1)
                routine_at = m.group(1)
            head = raw[:39].split()
            if len(head) < 3:  # no bytes
                continue
            full = int(m.group(1), 16)
            bank, address = full >> 16, full & 0xFFFF
            text = raw[40:].split(";")[0].strip()
            mn = MNEMONIC.match(text)
            if bank not in banks or not mn or mn.group(1) in ("db", "dw", "ds", "org", "globl", "include"):
                continue
            if text.lstrip().startswith("."):
                continue
            at = offset(bank, address)
            if (bank, address) not in listing or at in line_of:
                continue
            line_of[at] = True
            sites.append((at, bank, address, source.name, int(head[-1]), routine,
                          re.sub(r"\s+", " ", text.split("::")[-1].strip())))
    return sites


def read_listing(build):
    """Instruction starts the translation found as code (not the linear decodes of data)."""
    starts = set()
    path = build / "guest" / "zanthor_translation_generated" / "listing.tsv"
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            continue
        f = line.split("\t")
        if f[5] == "code":
            starts.add((int(f[0], 16), int(f[1], 16)))
    return starts


# A survivor's line in report.txt or progress.txt: BANK:ADDR, then the instruction and the change; progress.txt's
# second tries of a budget run give the image offset and "(again)".
SURVIVOR = re.compile(r"^([0-9A-F]+):([0-9A-F]{4}) ")
AGAIN = re.compile(r"^([0-9A-F]{5}) .* \(again\) ")
CHANGE = re.compile(r"(?:constant|mask) [0-9A-F]+h -> [0-9A-F]+h|bit \d -> \d|condition n?[zc] -> n?[zc]|"
                    r"address [0-9A-F]+ -> [0-9A-F]+")


def read_survivors(path):
    """(bank, address, change) of the changes a report lists as surviving (progress lines of killed ones skipped)."""
    found = set()
    for line in Path(path).read_text().splitlines():
        m = SURVIVOR.match(line)
        again = AGAIN.match(line)
        change = CHANGE.search(line)
        if not change:
            continue
        if again:
            key = (*location(int(again.group(1), 16)), change.group(0))
        elif m:
            key = (int(m.group(1), 16), int(m.group(2), 16), change.group(0))
        else:
            continue
        if "killed by" in line:
            found.discard(key)
        else:
            found.add(key)
    return found


def read_coverage(path):
    tests = {}
    for line in Path(path).read_text().splitlines():
        name, _, ranges = line.partition("\t")
        spans = []
        for r in ranges.split(","):
            if r:
                a, b = r.split("-")
                spans.append((int(a, 16), int(b, 16)))
        tests[name] = spans
    return tests


def covers(spans, at):
    i = bisect.bisect_right(spans, (at, 1 << 30)) - 1
    return i >= 0 and spans[i][0] <= at <= spans[i][1]


def run_gtest(binary, image, coverage=None, tests=None, timeout=None):
    env = dict(os.environ, ZANTHOR_MUTANT_IMAGE=str(image))
    if coverage:
        env["ZANTHOR_GUEST_COVERAGE"] = str(coverage)
    cmd = [str(binary)]
    if tests is not None:
        cmd += ["--gtest_brief=1", "--gtest_fail_fast", "--gtest_filter=" + ":".join(tests)]
    try:
        p = subprocess.run(cmd, env=env, capture_output=True, text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        return False, "timed out", ""
    failed = re.findall(r"^\[  FAILED  \] ([A-Za-z][^ \n,]*)", p.stdout, re.M)
    return p.returncode == 0, (failed[0] if failed else f"exit {p.returncode}"), p.stdout


def first_failure(log):
    """The first failed expectation of a gtest log on one line: where, what was compared, the message, the trace."""
    lines = log.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Failure"):
            block = [line.rsplit("/", 1)[-1][:-len(": Failure")]]
            for more in lines[i + 1:]:
                if more.startswith("[") or more.endswith(": Failure"):
                    break
                if more.strip() and more.strip() != "Google Test trace:":
                    block.append(more.strip().rsplit("/", 1)[-1] if more.startswith("/") else more.strip())
            return " | ".join(block)[:400]
    return ""


def run_tune_check(build, image, coverage=None, timeout=None):
    env = dict(os.environ, ZANTHOR_MUTANT_IMAGE=str(image))
    if coverage:
        env["ZANTHOR_GUEST_COVERAGE"] = str(coverage)
    try:
        p = subprocess.run(["ctest", "--test-dir", str(build), "-R", "^guest_tune_from_request$"], env=env,
                           capture_output=True, text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        return False
    return p.returncode == 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--banks", default="0,1,5,6")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--ops", default="imm8,imm16,bit,cond")
    ap.add_argument("--mutations", help="a file of chosen changes instead of the generated ones")
    ap.add_argument("--sites", help="only these instruction starts (BANK:ADDR,... or ranges BANK:FIRST-LAST)")
    ap.add_argument("--survivors-of", metavar="REPORT",
                    help="only the changes an earlier report.txt or progress.txt lists as surviving")
    ap.add_argument("--out", help="scratch folder (default BUILD/mutate)")
    ap.add_argument("--timeout", type=int, default=120,
                    help="seconds for one change's test run, at least four times the tests' unchanged run time")
    ap.add_argument("--without", default="",
                    help="tests left out (comma-separated names or name prefixes), e.g. to list the survivors of an "
                         "older set of tests")
    ap.add_argument("--new", default="",
                    help="tests that are new (name prefixes): each change runs the others first, and the report "
                         "gives the survivors without the new tests (before) and with them (after)")
    ap.add_argument("--budget", type=float, default=20,
                    help="seconds of (unchanged) test time per change, cheapest tests first; 0: every test")
    args = ap.parse_args()

    build = Path(args.build).resolve()
    out = Path(args.out).resolve() if args.out else build / "mutate"
    out.mkdir(parents=True, exist_ok=True)
    # A copy of the test binary, so that the build tree can be rebuilt while the changes run.
    binary = out / "guest_home_bank_test"
    built = build / "tests" / "guest_home_bank_test"
    if not binary.exists() or binary.stat().st_mtime < built.stat().st_mtime:
        shutil.copy2(built, binary)
    image_path = build / "guest" / "guest.gb"
    image = image_path.read_bytes()
    banks = {int(b, 16) for b in args.banks.split(",")}
    ops = set(args.ops.split(","))

    listing = read_listing(build)
    sites = code_sites(build, banks, listing)
    site_at = {s[0]: s for s in sites}
    if args.sites:
        spans = []  # (first, last) image offsets; BANK:ADDR or BANK:FIRST-LAST
        for x in args.sites.split(","):
            b, a = x.split(":")
            first, _, last = a.partition("-")
            spans.append((offset(int(b, 16), int(first, 16)), offset(int(b, 16), int(last or first, 16))))
        sites = [s for s in sites if any(lo <= s[0] <= hi for lo, hi in spans)]

    mutants = []  # (offset, new bytes, description, note)
    if args.mutations:
        for line in Path(args.mutations).read_text().splitlines():
            body, _, note = line.partition("#")
            if not body.strip():
                continue
            where, hexbytes = body.split()
            b, a = where.split(":")
            at = offset(int(b, 16), int(a, 16))
            new = bytes.fromhex(hexbytes)
            old = image[at:at + len(new)]
            mutants.append((at, new, f"{old.hex()} -> {new.hex()}", note.strip()))
    else:
        survivors = read_survivors(args.survivors_of) if args.survivors_of else None
        for s in sites:
            for new, what in mutations_of(image, s[0], ops):
                if survivors is None or (s[1], s[2], what) in survivors:
                    mutants.append((s[0], new, what, ""))
        if survivors is not None:
            print(f"{len(mutants)} of the {len(survivors)} survivors of {args.survivors_of} tried again", flush=True)

    # The unchanged image: which tests reach which bytes, and which fail already without a change (cases that
    # compare the translation with the interpreter).
    started = time.time()
    stamp = f"{os.path.getmtime(binary)}-{os.path.getmtime(image_path)}"
    coverage_file = out / "coverage.txt"
    baseline_file = out / "baseline.json"
    baseline = json.loads(baseline_file.read_text()) if baseline_file.exists() else {}
    if baseline.get("stamp") != stamp:
        print("Recording which tests reach which instructions (the unchanged image)...", flush=True)
        _, _, log = run_gtest(binary, image_path, coverage=coverage_file)
        costs = {m.group(1): int(m.group(2)) for m in re.finditer(r"^\[       OK \] (\S+) \((\d+) ms\)", log, re.M)}
        failing = sorted(set(re.findall(r"^\[  FAILED  \] ([A-Za-z][^ \n,]*)", log, re.M)))
        tune_coverage = out / "coverage_tune.txt"
        tune_ok = run_tune_check(build, image_path, coverage=tune_coverage)
        baseline = {"stamp": stamp, "costs": costs, "failing": failing, "tune_ok": tune_ok}
        baseline_file.write_text(json.dumps(baseline))
    tests = read_coverage(coverage_file)
    tune_spans = []
    if baseline["tune_ok"] and (out / "coverage_tune.txt").exists():
        tune_spans = read_coverage(out / "coverage_tune.txt").get("program", [])
    for name in baseline["failing"]:
        tests.pop(name, None)
    left_out = [w for w in args.without.split(",") if w]
    for name in [t for t in tests if any(t.startswith(w) for w in left_out)]:
        tests.pop(name)
    if baseline["failing"]:
        print("Left out (they fail on the unchanged image when run interpreted only):", ", ".join(baseline["failing"]))

    def reached_by(at):
        """The tests that run the byte at `at`, cheapest first, but at most two of one parameterised family
        before every other test (the room runs are many cases of one test)."""
        names = sorted((t for t, spans in tests.items() if covers(spans, at)),
                       key=lambda t: baseline["costs"].get(t, 10 ** 6))
        first, later, seen = [], [], {}
        for t in names:
            family = t.rsplit("/", 1)[0] if "/" in t else t
            seen[family] = seen.get(family, 0) + 1
            (first if seen[family] <= 2 else later).append(t)
        return first + later

    new_tests = [w for w in args.new.split(",") if w]

    def run_group(names, path, with_tune, budget):
        """The first failing test of the group (in the given order, within the budget), or None."""
        if budget:
            spent, kept = 0, 0
            while kept < len(names) and spent < budget * 1000:
                spent += baseline["costs"].get(names[kept], 10 ** 6)
                kept += 1
            names = names[:kept]
        # The cheap tests first (about two seconds of them): most changes fail one of those, and gtest runs a
        # filter's tests in their own order, not in the filter's.
        cheap, spent = 0, 0
        while cheap < len(names) and spent < 2000:
            spent += baseline["costs"].get(names[cheap], 10 ** 6)
            cheap += 1
        for part in (names[:cheap], names[cheap:]):
            if part:
                # A run that takes far longer than the tests took on the unchanged image is a change that hangs.
                expected = sum(baseline["costs"].get(t, 10 ** 6) for t in part) / 1000
                ok, first, log = run_gtest(binary, path, tests=part, timeout=max(args.timeout, 4 * expected))
                if not ok:
                    return first, len(names), first_failure(log) or first
        if with_tune and not run_tune_check(build, path, timeout=args.timeout):
            return "guest_tune_from_request", len(names) + 1, "the tune check failed"
        return None, len(names) + with_tune, ""

    def try_mutant(index, budget):
        at, new, what, note = mutants[index]
        names = reached_by(at)
        tune = covers(tune_spans, at)
        old = [n for n in names if not any(n.startswith(w) for w in new_tests)]
        added = [n for n in names if n not in old]
        r = {"reached": len(names) + tune, "reached_before": len(old) + tune, "killed": False,
             "killed_before": False, "by": "", "why": "", "ran": 0}
        if not names and not tune:
            return r
        changed = bytearray(image)
        changed[at:at + len(new)] = new
        path = out / f"mutant_{index % (args.jobs * 4)}.gb"
        path.write_bytes(changed)
        by, ran, why = run_group(old, path, tune, budget)
        r["ran"] = ran
        if by:
            r.update(killed=True, killed_before=True, by=by, why=why)
            return r
        if added:
            by, ran, why = run_group(added, path, False, budget)
            r["ran"] += ran
            if by:
                r.update(killed=True, by=by, why=why)
        return r

    results = [None] * len(mutants)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(try_mutant, i, args.budget): i for i in range(len(mutants))}
        progress = (out / "progress.txt").open("w")
        for done, f in enumerate(concurrent.futures.as_completed(futures), 1):
            i = futures[f]
            results[i] = f.result()
            at, _, what, _ = mutants[i]
            s = site_at.get(at)
            r = results[i]
            state = f"killed by {r['by']}" if r["killed"] else \
                f"survives ({r.get('ran', 0)} of the {r['reached']} tests that reach it run)"
            print(f"{s[1]:X}:{s[2]:04X} {s[6]:30} {what:28} {state}" if s else f"{at:05X} {what} {state}",
                  file=progress, flush=True)
            if done % 25 == 0 or done == len(mutants):
                print(f"  {done}/{len(mutants)} changes tried ({time.time() - started:.0f} s)", flush=True)

    # The survivors of a budget run once more against every test that reaches them, so that the list is exact.
    if args.budget:
        again = [i for i, r in enumerate(results) if not r["killed"] and r["ran"] < r["reached"]]
        print(f"Trying the {len(again)} survivors of the budget against all their tests...", flush=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for i, r in zip(again, pool.map(lambda i: try_mutant(i, 0), again)):
                results[i] = r
                at, _, what, _ = mutants[i]
                state = f"killed by {r['by']}" if r["killed"] else f"survives all {r['reached']} tests"
                print(f"{at:05X} {what} (again) {state}", file=progress, flush=True)

    report = []
    per_bank = {}
    records = []
    for (at, new, what, note), r in zip(mutants, results):
        s = site_at.get(at)
        bank, address = (s[1], s[2]) if s else location(at)
        row = {"bank": bank, "address": f"{address:04X}", "change": what, "note": note,
               "source": f"guest/{s[3]}:{s[4]}" if s else "-", "routine": s[5] if s else "-",
               "instruction": s[6] if s else "-", **r}
        records.append(row)
        b = per_bank.setdefault(bank, [0] * 7)
        b[0] += 1
        b[1] += r["killed_before"]
        b[2] += not r["killed_before"] and r["reached_before"] > 0
        b[3] += not r["killed_before"] and r["reached_before"] == 0
        b[4] += r["killed"]
        b[5] += not r["killed"] and r["reached"] > 0
        b[6] += not r["killed"] and r["reached"] == 0
    if new_tests:
        report.append("Before: without the tests " + ", ".join(new_tests) + "; after: with them.")
    report.append("bank  changes | before: killed  survived (reached, unreached) | after: killed  survived "
                  "(reached, unreached)")
    for bank in sorted(per_bank):
        b = per_bank[bank]
        report.append(f"{bank:4X}  {b[0]:7} | {b[1]:14}  {b[2]:8}  {b[3]:9}            | {b[4]:13}  {b[5]:8}  "
                      f"{b[6]:9}")
    for row in records:
        if args.mutations:
            state = f"killed by {row['by']}" if row["killed"] else "SURVIVED"
            if row["killed"] and not row["killed_before"]:
                state += " (new)"
            report.append(f"{row['bank']:X}:{row['address']}  {row['change']:28} {state:60} {row['note']}")
            if row["why"]:
                report.append(f"    {row['why']}")
        elif not row["killed"]:
            reach = f"ran {row['ran']} of {row['reached']}" if row["reached"] else "not reached"
            report.append(f"{row['bank']:X}:{row['address']}  {row['routine']:32} {row['instruction']:28} "
                          f"{row['change']:28} {reach:15} {row['source']}")
    text = "\n".join(report)
    print(text)
    (out / "report.txt").write_text(text + "\n")
    (out / "results.json").write_text(json.dumps(records, indent=1))
    print(f"{len(mutants)} changes in {time.time() - started:.0f} s; report in {out / 'report.txt'}")


if __name__ == "__main__":
    sys.exit(main())
