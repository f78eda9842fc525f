#!/usr/bin/env python3
"""Checks the guest addresses a list names against the assembled image and its translation.

List lines ('#' starts a comment):
  entry  B:AAAA  NAME           the translation has the entry function NAME, whose block holds an instruction
                                starting at B:AAAA; when the image's link map defines NAME, it is B:AAAA
  start  B:AAAA  [TEXT...]      a translated block of bank B holds an instruction starting at AAAA; with TEXT,
                                its disassembly begins with TEXT (for example "call $4e0b")
  block  NAME  B:AAAA-BBBB...   the block NAME holds instruction starts at both ends of each range

usage: guest_entry_check.py LIST MAP GENERATED_DIR [STAMP]
"""
import os
import re
import sys

BLOCK_RE = re.compile(r"^static void (body_[0-9a-f_]+)\(GBContext\* ctx\) \{$")
CASE_RE = re.compile(r"^    // ([0-9a-f]+):([0-9a-f]{4})  (.*)$")
ENTRY_RE = re.compile(r"^void ([a-z0-9_]+)\(GBContext\* ctx\) \{$")
TAIL_RE = re.compile(r"^    \[\[clang::musttail\]\] return (body_[0-9a-f_]+)\(ctx\);$")
MAP_RE = re.compile(r"^\s+([0-9A-F]{8})\s+([A-Za-z_][A-Za-z0-9_]*)\s*$")


def parse_location(text):
    bank, _, address = text.partition(":")
    return int(bank, 16), int(address, 16)


def location_text(bank, address):
    return "%X:%04X" % (bank, address)


def read_translation(directory):
    starts = {}    # (bank, address) -> (block, disassembly)
    blocks = {}    # block -> set of (bank, address)
    entries = {}   # entry function -> block
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".cpp") or name == "dispatch.cpp":
            continue
        block = None
        pending_entry = None
        with open(os.path.join(directory, name)) as f:
            for line in f:
                line = line.rstrip("\n")
                m = BLOCK_RE.match(line)
                if m:
                    block = m.group(1)
                    blocks.setdefault(block, set())
                    continue
                m = CASE_RE.match(line)
                if m and block:
                    key = (int(m.group(1), 16), int(m.group(2), 16))
                    starts[key] = (block, m.group(3))
                    blocks[block].add(key)
                    continue
                m = ENTRY_RE.match(line)
                if m:
                    pending_entry = m.group(1)
                    continue
                m = TAIL_RE.match(line)
                if m and pending_entry:
                    entries[pending_entry] = m.group(1)
                    pending_entry = None
    return starts, blocks, entries


def read_map(path):
    symbols = {}
    with open(path) as f:
        for line in f:
            m = MAP_RE.match(line)
            if m:
                value = int(m.group(1), 16)
                symbols[m.group(2)] = ((value >> 16) & 0xFF, value & 0xFFFF)
    return symbols


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    list_path, map_path, generated = sys.argv[1:4]
    starts, blocks, entries = read_translation(generated)
    symbols = read_map(map_path)
    errors = 0
    checked = 0

    def fail(number, message):
        nonlocal errors
        print("[GUEST] %s:%d: %s" % (list_path, number, message), file=sys.stderr)
        errors += 1

    with open(list_path) as f:
        for number, raw in enumerate(f, 1):
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            kind = words[0]
            checked += 1
            try:
                if kind == "entry" and len(words) == 3:
                    bank, address = parse_location(words[1])
                    name = words[2]
                    if name not in entries:
                        fail(number, "%s has no entry function" % name)
                        continue
                    start = starts.get((bank, address))
                    if not start:
                        fail(number, "%s: %s is no instruction start" % (name, location_text(bank, address)))
                    elif start[0] != entries[name]:
                        fail(number, "%s runs %s, but %s lies in %s" % (name, entries[name],
                                                                       location_text(bank, address), start[0]))
                    if name in symbols and symbols[name] != (bank, address):
                        fail(number, "%s is assembled at %s, not %s" % (name, location_text(*symbols[name]),
                                                                        location_text(bank, address)))
                elif kind == "start" and len(words) >= 2:
                    bank, address = parse_location(words[1])
                    start = starts.get((bank, address))
                    text = " ".join(words[2:])
                    if not start:
                        fail(number, "%s is no instruction start" % location_text(bank, address))
                    elif text and not start[1].startswith(text):
                        fail(number, "%s holds '%s', not '%s'" % (location_text(bank, address), start[1], text))
                elif kind == "block" and len(words) >= 3:
                    name = words[1]
                    if name not in blocks:
                        fail(number, "no block %s" % name)
                        continue
                    for span in words[2:]:
                        first, _, last = span.partition("-")
                        bank, first_address = parse_location(first)
                        last_address = int(last, 16) if last else first_address
                        for address in (first_address, last_address):
                            if (bank, address) not in blocks[name]:
                                fail(number, "%s holds no instruction start at %s" % (name,
                                                                                      location_text(bank, address)))
                else:
                    fail(number, "cannot read '%s'" % raw.strip())
            except ValueError:
                fail(number, "bad location in '%s'" % raw.strip())
    if errors:
        return 1
    if len(sys.argv) == 5:
        with open(sys.argv[4], "w") as f:
            f.write("%d locations checked\n" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
