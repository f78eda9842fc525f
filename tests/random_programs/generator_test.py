#!/usr/bin/env python3
"""The random program generator: a seed makes the same image in every process (the CI images are made at
configure time, so a difference would rebuild and retest them for nothing), and its listing says what the image
holds: every instruction it lists decodes, in the translator's own decoder, to the same instruction at the same
address.

usage: generator_test.py ZANTHOR_TRANSLATE SEED...
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "tools", "random_programs")
sys.dont_write_bytecode = True
sys.path.insert(0, GENERATOR)
import generate  # noqa: E402
import sm83  # noqa: E402


def canonical(text, labels):
    """An instruction's text with labels as addresses, numbers as decimal and the decoder's spellings."""
    text = text.lower()
    for name in sorted(labels, key=len, reverse=True):
        text = re.sub(r"\b%s\b" % re.escape(name), "$%x" % labels[name][1], text)
    text = text.replace(" ", "").replace("$ff00+c", "c").replace("jphl", "jp(hl)")
    text = re.sub(r"\$[0-9a-f]+|\b\d+\b", lambda m: str(sm83.parse_number(m.group(0))), text)
    sums = re.fullmatch(r"(.*?)(\d+)([+-])(\d+)(\)?)", text)  # label+offset, label-label
    if sums:
        a, b = int(sums.group(2)), int(sums.group(4))
        text = sums.group(1) + str((a + b if sums.group(3) == "+" else a - b) & 0xFFFF) + sums.group(5)
    return text.replace("adda,(", "add(").replace("adca,(", "adc(").replace("sbca,(", "sbc(")


def listing_mismatches(translate, seed, directory):
    gen = generate.Gen(generate.Plan(seed))
    image = gen.build()
    rom = os.path.join(directory, "image.gb")
    with open(rom, "wb") as f:
        f.write(image.bytes)
    code = sorted((item for item in image.items if item[1] == item[2] and not item[4].startswith("db ")),
                  key=lambda item: (item[0], item[1]))
    runs, run = [], []
    for item in code:  # contiguous stretches, each decoded in one call
        if run and (item[0] != run[-1][0] or item[1] != run[-1][1] + sm83.size_of(run[-1][3])):
            runs.append(run)
            run = []
        run.append(item)
    runs.append(run)
    mismatches = []
    for run in runs:
        decoded = subprocess.run([translate, "--rom", rom, "--list", "%x:%04x" % (run[0][0], run[0][1]),
                                  str(len(run))], capture_output=True, text=True, check=True).stdout.splitlines()
        for item, line in zip(run, decoded):
            theirs = line.split("  ", 1)[1]
            ours = canonical(item[4], image.labels)
            if ours.replace("a,", "") != canonical(theirs, {}).replace("a,", ""):
                mismatches.append("seed %d %x:%04x: listed '%s', decodes as '%s'" % (seed, item[0], item[1],
                                                                                     item[4], theirs))
    return mismatches


def main():
    translate, seeds = sys.argv[1], [int(s) for s in sys.argv[2:]]
    failures = []
    with tempfile.TemporaryDirectory() as directory:
        for seed in seeds:
            images = []
            for hash_seed in ("1", "2"):  # set and dict orders may not decide anything
                out = os.path.join(directory, "run" + hash_seed)
                subprocess.run([sys.executable, os.path.join(GENERATOR, "generate.py"), str(seed), out], check=True,
                               capture_output=True, env=dict(os.environ, PYTHONHASHSEED=hash_seed))
                with open(os.path.join(out, "random_%d.gb" % seed), "rb") as f:
                    images.append(f.read())
            if images[0] != images[1]:
                failures.append("seed %d: two processes made different images" % seed)
            failures += listing_mismatches(translate, seed, directory)
    print("\n".join(failures) or "%d seeds: same image in every process, listings as decoded" % len(seeds))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
