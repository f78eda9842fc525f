#!/usr/bin/env python3
"""Places the compressed streams in their ROM banks and writes them as assembly modules.

Layout source (guest/data/layout.txt), one item a line, '#' starts a comment:
  B:AAAA NAME KIND SOURCE [OPTIONS]   a stream at bank B (hex), address AAAA (hex, 4000-7FFF)
  B:*    NAME KIND SOURCE [OPTIONS]   a stream placed in the first gap of bank B that holds it
  B:end  NAME KIND SOURCE [OPTIONS]   a stream whose end byte is the bank's last byte (7FFF)
  reserve B:AAAA-BBBB WHY             a range of the bank that other modules fill (no stream goes there)
KIND and SOURCE say which converter makes the stream's bytes (the build rules read them; see
guest/data/data.cmake): tiles or sprites (a PNG sheet), cells (a cell set), map (a room), screen (a tile map),
table (a computed table).

For every stream the build has written NAME.z (the compressed stream, end byte included) and NAME.bin (what it
expands to). The packer refuses a stream that runs past its bank (7FFF) or into another stream or reserved range.

Output, in OUT_DIR:
  bankNN_streams.s   one module per bank: each stream at its address as .db lines, with a global label NAME
  streams.inc        for every stream: NAME_bank, NAME (its address) and NAME_size (bytes it expands to)
  streams.txt        the manifest: one stream a line: bank address length expanded-length name expanded-file

usage: pack.py LAYOUT STREAM_DIR OUT_DIR
"""
import os
import re
import sys

BANK_START, BANK_END = 0x4000, 0x8000
LINE_RE = re.compile(r"^([0-9A-Fa-f]+):([0-9A-Fa-f]{4}|\*|end)\s+([a-z0-9_]+)\s+([a-z]+)\s+(\S+)(.*)$")
RESERVE_RE = re.compile(r"^reserve\s+([0-9A-Fa-f]+):([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})\s*(.*)$")


class LayoutError(ValueError):
    pass


class Stream:
    def __init__(self, bank, where, name, kind, source, options, line):
        self.bank, self.where, self.name, self.kind, self.source = bank, where, name, kind, source
        self.options, self.line = options, line
        self.address = None
        self.data = b""
        self.expanded = 0


def parse_layout(path):
    streams, reserved = [], []
    names = set()
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].strip()
            if not text:
                continue
            where = "%s:%d" % (path, number)
            reserve = RESERVE_RE.match(text)
            if reserve:
                bank, start, end = int(reserve.group(1), 16), int(reserve.group(2), 16), int(reserve.group(3), 16)
                if not BANK_START <= start <= end < BANK_END:
                    raise LayoutError("%s: a reserved range lies within 4000-7FFF" % where)
                reserved.append((bank, start, end + 1, reserve.group(4) or "reserved", where))
                continue
            m = LINE_RE.match(text)
            if not m:
                raise LayoutError("%s: expected 'B:AAAA NAME KIND SOURCE [OPTIONS]' or 'reserve B:AAAA-BBBB'" % where)
            bank, place, name, kind, source, options = m.groups()
            if name in names:
                raise LayoutError("%s: stream %s is named twice" % (where, name))
            names.add(name)
            stream = Stream(int(bank, 16), place, name, kind, source, options.split(), where)
            if place not in ("*", "end"):
                stream.address = int(place, 16)
                if not BANK_START <= stream.address < BANK_END:
                    raise LayoutError("%s: address %04X is outside the switched bank 4000-7FFF" % (where, stream.address))
            streams.append(stream)
    return streams, reserved


def place(streams, reserved):
    """Gives every stream an address; refuses overlaps and streams that pass their bank's end."""
    by_bank = {}
    for stream in streams:
        by_bank.setdefault(stream.bank, []).append(stream)
    for bank, members in sorted(by_bank.items()):
        taken = [(start, end, why) for b, start, end, why, _ in reserved if b == bank]
        for stream in members:
            if stream.where == "end":
                stream.address = BANK_END - len(stream.data)
        for stream in members:
            if stream.address is None:
                continue
            end = stream.address + len(stream.data)
            if end > BANK_END:
                raise LayoutError("%s: stream %s (%d bytes at %X:%04X) runs past the bank's end"
                                  % (stream.line, stream.name, len(stream.data), bank, stream.address))
            claim(taken, stream.address, end, stream)
        for stream in members:
            if stream.address is not None:
                continue
            address = BANK_START
            for start, end, _ in sorted(taken):
                if address + len(stream.data) <= start:
                    break
                address = max(address, end)
            if address + len(stream.data) > BANK_END:
                raise LayoutError("%s: bank %X has no gap of %d bytes for stream %s"
                                  % (stream.line, bank, len(stream.data), stream.name))
            stream.address = address
            claim(taken, address, address + len(stream.data), stream)


def claim(taken, start, end, stream):
    for other_start, other_end, why in taken:
        if start < other_end and other_start < end:
            raise LayoutError("%s: stream %s (%X:%04X-%04X) overlaps %s (%04X-%04X)"
                              % (stream.line, stream.name, stream.bank, start, end - 1,
                                 why, other_start, other_end - 1))
    taken.append((start, end, "stream " + stream.name))


def write_outputs(streams, out_dir):
    by_bank = {}
    for stream in streams:
        by_bank.setdefault(stream.bank, []).append(stream)
    for bank, members in by_bank.items():
        lines = ["; Generated by tools/data/pack.py from guest/data/layout.txt: the compressed streams of bank %02X."
                 % bank, "\t.area _BANK%02X_STREAMS (ABS)" % bank]
        for stream in sorted(members, key=lambda s: s.address):
            lines.append("")
            lines.append("\t.org 0x%X ; %s (%s %s), %d bytes, expands to %d"
                         % (bank * 0x10000 + stream.address, stream.name, stream.kind, stream.source,
                            len(stream.data), stream.expanded))
            lines.append("%s::" % stream.name)
            for k in range(0, len(stream.data), 16):
                lines.append("\t.db " + ", ".join("0x%02x" % b for b in stream.data[k:k + 16]))
        write_text(os.path.join(out_dir, "bank%02x_streams.s" % bank), "\n".join(lines) + "\n")
    inc = ["; Generated by tools/data/pack.py: bank, address and expanded size of every compressed stream."]
    manifest = ["# bank address length expanded name expanded-file (every compressed stream of the image)"]
    for stream in sorted(streams, key=lambda s: (s.bank, s.address)):
        inc.append("\t%s_bank = 0x%02x" % (stream.name, stream.bank))
        inc.append("\t%s_addr = 0x%04x" % (stream.name, stream.address))
        inc.append("\t%s_size = 0x%04x" % (stream.name, stream.expanded))
        manifest.append("%02X %04X %d %d %s %s.bin" % (stream.bank, stream.address, len(stream.data), stream.expanded,
                                                     stream.name, stream.name))
    write_text(os.path.join(out_dir, "streams.inc"), "\n".join(inc) + "\n")
    write_text(os.path.join(out_dir, "streams.txt"), "\n".join(manifest) + "\n")


def write_text(path, text):
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    layout, stream_dir, out_dir = argv[1:]
    try:
        streams, reserved = parse_layout(layout)
        for stream in streams:
            with open(os.path.join(stream_dir, stream.name + ".z"), "rb") as f:
                stream.data = f.read()
            stream.expanded = os.path.getsize(os.path.join(stream_dir, stream.name + ".bin"))
        place(streams, reserved)
    except (LayoutError, OSError) as error:
        print("[DATA] %s" % error, file=sys.stderr)
        return 1
    write_outputs(streams, out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
