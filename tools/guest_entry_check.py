#!/usr/bin/env python3
"""Checks the guest addresses that lists name against the assembled image and its translation's listing.

List lines ('#' starts a comment):
  entry  B:AAAA  NAME           the translation has the entry function NAME, whose block holds an instruction
                                starting at B:AAAA; when the image's link map defines NAME, it is B:AAAA
  start  B:AAAA  [TEXT...]      a translated block of bank B holds an instruction starting at AAAA; with TEXT,
                                its disassembly begins with TEXT (for example "call $4e0b")
  block  NAME  B:AAAA-BBBB...   the block NAME holds instruction starts at both ends of each range

The listing (listing.tsv of the translation) has one line per instruction start: bank, address, bytes, block,
entry function or "-", origin, disassembly, separated by tabs.

With --sources, the guest's assembly sources (modules and include files, after "--sources" up to the next option
or the end) are checked too: a call or jump names its target by the routine's descriptive name, never by its
entry name (func_XXXX, func_BB_XXXX), so that a reader sees what a call does.

usage: guest_entry_check.py LISTING MAP [--stamp STAMP] LIST... [--sources SOURCE...]
"""
import re
import sys

MAP_RE = re.compile(r"^\s+([0-9A-F]{8})\s+([A-Za-z_][A-Za-z0-9_]*)\s*$")
# A call or jump (with its condition) whose target is an entry name; labels may stand before the instruction.
ENTRY_CALL_RE = re.compile(r"^\s*(?:[A-Za-z_$.0-9]+::?\s*)*(call|jp|jr)\s+(?:(?:n?z|n?c)\s*,\s*)?"
                           r"(func_(?:[0-9A-Fa-f]{2}_)?[0-9A-Fa-f]{4})\b", re.I)


def parse_location(text):
    bank, _, address = text.partition(":")
    return int(bank, 16), int(address, 16)


def location_text(bank, address):
    return "%X:%04X" % (bank, address)


def read_listing(path):
    starts = {}    # (bank, address) -> (block, disassembly)
    blocks = {}    # block -> set of (bank, address)
    entries = {}   # entry function -> block
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            bank, address, _, block, entry, _, text = line.rstrip("\n").split("\t", 6)
            key = (int(bank, 16), int(address, 16))
            starts[key] = (block, text)
            blocks.setdefault(block, set()).add(key)
            if entry != "-":
                entries[entry] = block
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


def check_list(list_path, starts, blocks, entries, symbols):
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
    return errors, checked


def check_sources(paths):
    """Calls and jumps by entry name in the assembly sources: one message each, and their count."""
    errors = 0
    for path in paths:
        with open(path) as f:
            for number, raw in enumerate(f, 1):
                m = ENTRY_CALL_RE.match(raw.split(";", 1)[0])
                if m:
                    print("[GUEST] %s:%d: %s by the entry name %s; use the routine's descriptive name "
                          "(include/routines.inc)" % (path, number, m.group(1).lower(), m.group(2)), file=sys.stderr)
                    errors += 1
    return errors


def main():
    args = sys.argv[1:]
    sources = []
    if "--sources" in args:
        i = args.index("--sources")
        end = next((j for j in range(i + 1, len(args)) if args[j].startswith("--")), len(args))
        sources = args[i + 1:end]
        del args[i:end]
    stamp = None
    if "--stamp" in args:
        i = args.index("--stamp")
        if i + 1 >= len(args):
            args = []
        else:
            stamp = args[i + 1]
            del args[i:i + 2]
    if len(args) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    listing, map_path, lists = args[0], args[1], args[2:]
    starts, blocks, entries = read_listing(listing)
    symbols = read_map(map_path)
    errors = check_sources(sources)
    checked = 0
    for list_path in lists:
        e, c = check_list(list_path, starts, blocks, entries, symbols)
        errors += e
        checked += c
    if errors:
        return 1
    if stamp:
        with open(stamp, "w") as f:
            f.write("%d locations checked in %d lists, %d sources\n" % (checked, len(lists), len(sources)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
