#!/usr/bin/env python3
"""Runs any number of random programs through the translator and the checks, and shrinks a failing one.

    run_seeds.py BUILD SEEDS [--frames N] [--jobs J] [--work DIR] [--no-shrink] [--keep]

BUILD is a configured and built tree (it needs tools/zanthor-translate, tools/state-hashes-interp and
bin/zanthor-interp, and is a Ninja tree: the host program's link line is taken from it). SEEDS: numbers and ranges, "1-200,500".
Each seed's image is generated, translated, compiled with the tree's compiler and linked into a host program
like zanthor-interp's with the translation in place of none; then check.py's lock step and end state run. When
the tree's state-hashes program offers --reference, a state-hashes program is linked the same way and each frame's
state of the normal run is also compared with the reference run's (tools/state_hashes/reference_hashes.py).
The end state and the reference run stop at the machine-cycle bound of check.py and reference_hashes.py (70,224
for each frame), so a program that keeps the LCD off ends too.

A failing seed is shrunk: fragments, then units inside them, then the rounds are left out while the same check
still fails; the smallest image, its seed list, listing and the check's report are left in
WORK/failures/seed_N/. Prints one line per seed; exits 1 when any failed.
"""
import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
REFERENCE_HASHES = os.path.join(SOURCE, "tools", "state_hashes", "reference_hashes.py")
NO_TRANSLATION = "runtime/libdova_translation_none.a"  # in the tree's link steps, relative to the tree
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)
import check  # noqa: E402
import generate  # noqa: E402


def parse_seeds(text):
    seeds = []
    for part in text.split(","):
        if "-" in part:
            low, high = part.split("-")
            seeds += range(int(low), int(high) + 1)
        elif part:
            seeds.append(int(part))
    return seeds


def cache_value(build, key):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    return ""


class Toolchain:
    """How the tree compiles a translation and links a program with it."""

    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.translate = os.path.join(self.build, "tools", "zanthor-translate")
        self.state_hashes = os.path.join(self.build, "tools", "state-hashes-interp")
        self.interp = os.path.join(self.build, "bin", "zanthor-interp")
        for path in (self.translate, self.state_hashes, self.interp):
            if not os.path.exists(path):
                sys.exit("run_seeds.py: %s is missing: build the tree first" % path)
        self.cxx = cache_value(self.build, "CMAKE_CXX_COMPILER") or "c++"
        self.ar = cache_value(self.build, "CMAKE_AR") or "ar"
        self.launcher = cache_value(self.build, "CMAKE_CXX_COMPILER_LAUNCHER")
        self.host_link = self.link_line("bin/zanthor-interp")
        self.hashes_link = None
        if os.path.exists(REFERENCE_HASHES):
            usage = subprocess.run([self.state_hashes], capture_output=True, text=True).stderr
            if "--reference" in usage:
                self.hashes_link = self.link_line("tools/state-hashes-interp")

    def link_line(self, target):
        """The words of the tree's link step of `target` (a program linked with the empty translation)."""
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            sys.exit("run_seeds.py: %s is no Ninja tree" % self.build)
        commands = subprocess.run(["ninja", "-C", self.build, "-t", "commands", target], capture_output=True,
                                  text=True, check=True).stdout.strip().splitlines()
        words = shlex.split(commands[-1])
        while words and words[0] in (":", "&&"):  # Ninja writes a link step as ": && command && :"
            words.pop(0)
        while words and words[-1] in (":", "&&"):
            words.pop()
        if NO_TRANSLATION not in words or "-o" not in words:
            sys.exit("run_seeds.py: cannot read the link step of %s" % target)
        return words

    def compile(self, generated, out):
        """Translation sources to objects, in parallel, then one archive."""
        sources = sorted(f for f in os.listdir(generated) if f.endswith(".cpp"))
        base = ([self.launcher] if self.launcher else []) + [self.cxx, "-O2", "-DNDEBUG", "-std=c++20", "-w",
                                                               "-I" + generated, "-I" + os.path.join(SOURCE, "runtime")]
        objects = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(sources)) as pool:
            jobs = []
            for source in sources:
                obj = os.path.join(out, source[:-4] + ".o")
                objects.append(obj)
                jobs.append(pool.submit(subprocess.run, base + ["-c", os.path.join(generated, source), "-o", obj],
                                        capture_output=True, text=True))
            for job in jobs:
                result = job.result()
                if result.returncode != 0:
                    raise RuntimeError("compile failed:\n" + result.stderr[-3000:])
        archive = os.path.join(out, "libtranslation.a")
        subprocess.run([self.ar, "rcs", archive] + objects, check=True)
        return archive

    def link(self, words, archive, output):
        words = [archive if word == NO_TRANSLATION else word for word in words]
        words[words.index("-o") + 1] = output
        result = subprocess.run(words, cwd=self.build, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("link failed:\n" + result.stderr[-3000:])


def programs(toolchain, plan, directory):
    """Generates, translates, compiles and links plan's image: (rom, host program, state-hashes program or None)."""
    rom, seeds, _ = generate.write(plan, directory, "image")
    generated = os.path.join(directory, "generated")
    result = subprocess.run([toolchain.translate, "--rom", rom, "--seeds", seeds, "--out", generated,
                             "--data-files", "1"], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("translation failed:\n" + result.stdout + result.stderr)
    archive = toolchain.compile(generated, directory)
    host = os.path.join(directory, "program")
    toolchain.link(toolchain.host_link, archive, host)
    hashes = None
    if toolchain.hashes_link:
        hashes = os.path.join(directory, "state-hashes")
        toolchain.link(toolchain.hashes_link, archive, hashes)
    return rom, host, hashes


def reference_check(hashes, rom, frames, model):
    """Each frame's state hash of the normal run against the reference run's (tools/state_hashes'
    reference_hashes.py, which names the first frame and field that differ)."""
    try:
        result = subprocess.run([sys.executable, REFERENCE_HASHES, hashes, "--rom", rom, "--frames", str(frames),
                                 "--model", model], capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return False, "reference_hashes.py timed out"
    lines = (result.stdout + result.stderr).strip().splitlines()
    return result.returncode == 0, lines[-1] if lines else "status %d" % result.returncode


def run_plan(toolchain, plan, frames, directory):
    """[(check, ok, text)], or [("build", False, text)] when the image cannot be made."""
    try:
        rom, host, hashes = programs(toolchain, plan, directory)
    except (RuntimeError, generate.sm83.AsmError) as error:
        return [("build", False, str(error))]
    model = plan.model_option
    results = check.check(host, toolchain.interp, toolchain.state_hashes, rom, frames, model)
    if hashes:
        results.append(("reference",) + reference_check(hashes, rom, frames, model))
    return results


def failing(results):
    return [name for name, ok, _ in results if not ok]


def shrink(toolchain, seed, frames, failed_check, work, log):
    """The smallest drop set (fragments, then units, then rounds) under which failed_check still fails."""
    plan = generate.Plan(seed)

    def still_fails(drop):
        trial = generate.Plan(seed)
        trial.drop = set(drop)
        with tempfile.TemporaryDirectory(dir=work) as directory:
            results = run_plan(toolchain, trial, frames, directory)
        return failed_check in failing(results)

    drop = set()
    # Fragments: halves first, then one by one (ddmin's coarse to fine).
    candidates = [str(i) for i in range(len(plan.fragments))]
    chunk = max(1, len(candidates) // 2)
    while chunk >= 1:
        kept = [c for c in candidates if c not in drop]
        for start in range(0, len(kept), chunk):
            trial = drop | set(kept[start:start + chunk])
            if still_fails(trial):
                drop = trial
                log("  seed %d: without fragments %s still fails" % (seed, ",".join(sorted(kept[start:start + chunk], key=int))))
        if chunk == 1:
            break
        chunk //= 2
    # Units of the fragments left.
    probe = generate.Gen(plan)
    for index, (kind, subseed) in enumerate(plan.fragments):
        if str(index) in drop:
            continue
        units = generate.FRAGMENTS[kind](probe, generate.Rng(subseed), "f%d_" % index)
        for u, (droppable, _) in enumerate(units):
            if droppable and still_fails(drop | {"%d.%d" % (index, u)}):
                drop.add("%d.%d" % (index, u))
    if still_fails(drop | {"rounds"}):
        drop.add("rounds")
    return drop


def run_seed(toolchain, seed, frames, work, keep):
    directory = os.path.join(work, "seed_%d" % seed)
    os.makedirs(directory, exist_ok=True)
    results = run_plan(toolchain, generate.Plan(seed), frames, directory)
    if not keep and not failing(results):
        shutil.rmtree(directory, ignore_errors=True)
    return seed, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("seeds")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--jobs", type=int, default=2, help="seeds at a time (each compiles in parallel too)")
    parser.add_argument("--work", default=None, help="working folder (default: a new one in /tmp)")
    parser.add_argument("--no-shrink", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the programs of seeds that matched")
    args = parser.parse_args()
    toolchain = Toolchain(args.build)
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="random-programs-"))
    os.makedirs(work, exist_ok=True)
    seeds = parse_seeds(args.seeds)
    print("%d seeds, %d frames each, in %s%s" % (len(seeds), args.frames, work,
                                                 "" if toolchain.hashes_link else " (no reference run in this tree)"))
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for seed, results in pool.map(lambda s: run_seed(toolchain, s, args.frames, work, args.keep), seeds):
            plan = generate.Plan(seed)
            bad = failing(results)
            print("seed %d (%s, %s, %d banks): %s" % (seed, plan.model, plan.controller, plan.banks,
                                                     "FAILED " + ", ".join(bad) if bad else "matched"), flush=True)
            if bad:
                failures.append((seed, results))
    for seed, results in failures:
        report = "\n".join("%s: %s: %s" % (name, "matched" if ok else "FAILED", text) for name, ok, text in results)
        print("seed %d:\n%s" % (seed, report))
        name = failing(results)[0]
        drop = set()
        if not args.no_shrink and name != "build":
            print("shrinking seed %d (%s)" % (seed, name), flush=True)
            drop = shrink(toolchain, seed, args.frames, name, work, print)
        plan = generate.Plan(seed)
        plan.drop = drop
        out = os.path.join(work, "failures", "seed_%d" % seed)
        os.makedirs(out, exist_ok=True)
        generate.write(plan, out)
        results = run_plan(toolchain, plan, args.frames, os.path.join(out, "build"))
        with open(os.path.join(out, "report.txt"), "w") as f:
            f.write("seed %d, drop %s, model %s, %d frames\n" % (seed, ",".join(sorted(drop)) or "nothing",
                                                                 plan.model_option, args.frames))
            f.write("generate.py %d DIR --drop '%s'\n" % (seed, ",".join(sorted(drop))))
            f.write("\n".join("%s: %s: %s" % (n, "matched" if ok else "FAILED", t) for n, ok, t in results) + "\n")
        print("reproducer: %s (%s)" % (out, "drop " + ",".join(sorted(drop)) if drop else "whole image"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
