#!/usr/bin/env python3
"""Encoder (and reference decoder) of the game's compressed streams.

Every bulky table of the cartridge (room maps, cell sets, tile graphics, tile maps) is stored as a stream of
commands that the home bank's decompressor expands at a destination address. Each command starts with a control
byte; FFh ends the stream.

  control 00h-DFh, short form: command = control & E0h, N = (control & 1Fh) + 1 (1-32)
  control E0h-FEh, long form:  command = (control << 3) & E0h, N = ((control & 03h) << 8 | next byte) + 1
                               (1-1024); the length byte follows the control byte

  command      short    long     operands          output
  00h literal  00-1F    E0-E3    N bytes           the N bytes
  20h run      20-3F    E4-E7    b                 N copies of b
  40h pairs    40-5F    E8-EB    b0 b1             b0 b1 repeated N times (2N bytes)
  60h count    60-7F    EC-EF    b                 b, b+1, ... (N bytes, modulo 256)
  80h copy     80-9F    F0-F3    offset hi, lo     N bytes from output[offset], increasing
  A0h mirror   A0-BF    F4-F7    offset hi, lo     as 80h, each byte with its bit order reversed
  C0h back     C0-DF    F8-FB    offset hi, lo     N bytes from output[offset], decreasing
  E0h copy     -        FC-FE    offset hi, lo     the same as 80h

Copy offsets count from the first byte of this stream's output (high byte first) and read the output as it is
being written, so a forward copy from just behind the write position repeats a pattern. The encoder only copies
bytes already written: what lies beyond is whatever the destination held before.

The encoder searches the cheapest parse over all commands (dynamic programming over the input, cost = stream
bytes). It is deterministic: the same input always gives the same stream.

usage: compress.py INPUT.bin OUTPUT.bin        compress a file
       compress.py --edge-cases OUTPUT.txt     write the table of edge-case streams (hex stream, hex output)
"""
import bisect
import sys
from collections import deque

END = 0xFF
MAX_SHORT = 32
MAX_LONG = 1024
MIN_COPY = 3
CHAIN_LIMIT = 48

LITERAL, RUN, PAIRS, COUNT, COPY, MIRROR, BACK, COPY_E0 = 0x00, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0
OPERANDS = {LITERAL: None, RUN: 1, PAIRS: 2, COUNT: 1, COPY: 2, MIRROR: 2, BACK: 2, COPY_E0: 2}

REVERSED = bytes(int("{:08b}".format(b)[::-1], 2) for b in range(256))


class StreamError(ValueError):
    pass


def command(code, n, operands=b""):
    """The bytes of one command with code `code`, length `n` and its operand bytes (short form when it fits)."""
    if not 1 <= n <= MAX_LONG:
        raise StreamError("command length %d is outside 1-%d" % (n, MAX_LONG))
    if code == COPY_E0 or n > MAX_SHORT:
        head = bytes([0xE0 | (code >> 3) | ((n - 1) >> 8), (n - 1) & 0xFF])
    else:
        head = bytes([code | (n - 1)])
    return head + bytes(operands)


def header_size(code, n):
    return 2 if (code == COPY_E0 or n > MAX_SHORT) else 1


def decode(stream, start=0, memory=None, base=0):
    """Expands `stream` from offset `start` as the guest decompressor does. `memory` (a bytearray of 64 KiB, or
    None for a fresh zeroed one) receives the output from `base` on; copies read it at the moment of reading.
    Returns (output bytes, offset of the end byte)."""
    if memory is None:
        memory = bytearray(0x10000)
    out = base
    pos = start

    def byte():
        nonlocal pos
        if pos >= len(stream):
            raise StreamError("stream ends without its end byte")
        value = stream[pos]
        pos += 1
        return value

    while True:
        if pos >= len(stream):
            raise StreamError("stream ends without its end byte")
        control = stream[pos]
        if control == END:
            break
        pos += 1
        if control & 0xE0 == 0xE0:
            code = (control << 3) & 0xE0
            n = (((control & 0x03) << 8) | byte()) + 1
        else:
            code = control & 0xE0
            n = (control & 0x1F) + 1
        if code == LITERAL:
            for _ in range(n):
                memory[out & 0xFFFF] = byte()
                out += 1
        elif code == RUN:
            b = byte()
            for _ in range(n):
                memory[out & 0xFFFF] = b
                out += 1
        elif code == PAIRS:
            b0, b1 = byte(), byte()
            for _ in range(n):
                memory[out & 0xFFFF] = b0
                memory[(out + 1) & 0xFFFF] = b1
                out += 2
        elif code == COUNT:
            b = byte()
            for k in range(n):
                memory[out & 0xFFFF] = (b + k) & 0xFF
                out += 1
        else:
            source = (((byte() << 8) | byte()) + base) & 0xFFFF
            step = -1 if code == BACK else 1
            for _ in range(n):
                value = memory[source]
                memory[out & 0xFFFF] = REVERSED[value] if code == MIRROR else value
                out += 1
                source = (source + step) & 0xFFFF
    length = out - base
    return bytes(memory[(base + i) & 0xFFFF] for i in range(length)), pos


def _lengths(data):
    """For every position: the longest run, counting run and pair run starting there (each capped at 1024)."""
    n = len(data)
    run, count, pairs = [0] * (n + 2), [0] * (n + 2), [0] * (n + 4)
    for i in range(n - 1, -1, -1):
        run[i] = min(MAX_LONG, run[i + 1] + 1) if i + 1 < n and data[i + 1] == data[i] else 1
        count[i] = min(MAX_LONG, count[i + 1] + 1) if i + 1 < n and data[i + 1] == (data[i] + 1) & 0xFF else 1
        if i + 1 < n:
            same = i + 3 < n and data[i + 2] == data[i] and data[i + 3] == data[i + 1]
            pairs[i] = min(MAX_LONG, pairs[i + 2] + 1) if same else 1
    return run, count, pairs


def _common_prefix(a, a_start, b, b_start, limit):
    """Length of the common prefix of a[a_start:] and b[b_start:], at most `limit`."""
    limit = min(limit, len(a) - a_start, len(b) - b_start)
    low, step = 0, 1
    # Gallop to a length that differs, then bisect.
    while low + step <= limit and a[a_start + low:a_start + low + step] == b[b_start + low:b_start + low + step]:
        low += step
        step *= 2
    high = min(limit, low + step)
    while low < high:
        mid = (low + high + 1) // 2
        if a[a_start + low:a_start + mid] == b[b_start + low:b_start + mid]:
            low = mid
        else:
            high = mid - 1
    return low


def _chains(data, mirrored):
    """Positions of every 3-byte key: in the data (forward and backward copies read it) and in its bit-reversed
    form (mirrored copies)."""
    forward, mirror = {}, {}
    for i in range(len(data) - 2):
        forward.setdefault(data[i:i + 3], []).append(i)
        mirror.setdefault(mirrored[i:i + 3], []).append(i)
    return forward, mirror


def _best_copy(data, i, sources, chains, kind):
    """The longest copy of the given kind that produces data[i:] from bytes before position i: (length, source
    offset), or (0, 0). `sources` is the array the copy reads: the data, its mirrored form, or the data reversed
    (for backward copies, indexed from its end)."""
    if i + MIN_COPY > len(data):
        return 0, 0
    if kind == BACK:
        key = data[i:i + 3][::-1]
    else:
        key = data[i:i + 3]
    positions = chains.get(key)
    if not positions:
        return 0, 0
    limit = min(MAX_LONG, len(data) - i)
    best_len, best_src = 0, 0
    # Nearest candidates first: the lists are in ascending order. A backward copy reads from its source down,
    # so its key is found ending at the source.
    end = bisect.bisect_left(positions, i - 2 if kind == BACK else i)
    tried = 0
    for k in range(end - 1, -1, -1):
        src = positions[k] + 2 if kind == BACK else positions[k]
        if kind == BACK and src + 1 <= best_len:
            break
        tried += 1
        if tried > CHAIN_LIMIT:
            break
        if kind == BACK:
            length = _common_prefix(sources, len(data) - 1 - src, data, i, min(limit, src + 1))
        else:
            length = _common_prefix(sources, src, data, i, limit)
        if length > best_len:
            best_len, best_src = length, src
            if length == limit:
                break
    return best_len, best_src


def encode(data):
    """The cheapest stream (by this encoder's search) that expands to `data`, end byte included."""
    data = bytes(data)
    n = len(data)
    cost = [0] * (n + 1)
    choice = [None] * (n + 1)
    mirrored = data.translate(REVERSED)
    backwards = data[::-1]
    forward, mirror = _chains(data, mirrored)
    run, count, pairs = _lengths(data)
    # Sliding minimum of j + cost[j] for long literals (j in i+33 .. i+1024), as i goes down.
    window = deque()
    for i in range(n - 1, -1, -1):
        j = i + MAX_SHORT + 1
        if j <= n:
            value = j + cost[j]
            while window and window[-1][1] >= value:
                window.pop()
            window.append((j, value))
        while window and window[0][0] > i + MAX_LONG:
            window.popleft()
        best, pick = None, None

        def consider(total, what):
            nonlocal best, pick
            if best is None or total < best:
                best, pick = total, what

        for length in range(1, min(MAX_SHORT, n - i) + 1):
            consider(1 + length + cost[i + length], (LITERAL, length, None))
        if window:
            j, value = window[0]
            consider(2 + value - i, (LITERAL, j - i, None))
        for code, lengths, unit in ((RUN, run, 1), (COUNT, count, 1), (PAIRS, pairs, 2)):
            longest = min(lengths[i], (n - i) // unit)
            if longest == 0:
                continue
            operand_size = OPERANDS[code]
            for length in list(range(2 if code != PAIRS else 1, min(longest, MAX_SHORT) + 1)) + (
                    [longest] if longest > MAX_SHORT else []):
                consider(header_size(code, length) + operand_size + cost[i + unit * length], (code, length, None))
        for code, sources, chains in ((COPY, data, forward), (MIRROR, mirrored, mirror), (BACK, backwards, forward)):
            longest, src = _best_copy(data, i, sources, chains, code)
            if longest < MIN_COPY:
                continue
            for length in list(range(MIN_COPY, min(longest, MAX_SHORT) + 1)) + (
                    [longest] if longest > MAX_SHORT else []):
                consider(header_size(code, length) + 2 + cost[i + length], (code, length, src))
        cost[i], choice[i] = best, pick
    out = bytearray()
    i = 0
    while i < n:
        code, length, src = choice[i]
        if code == LITERAL:
            out += command(LITERAL, length, data[i:i + length])
            i += length
        elif code in (RUN, COUNT):
            out += command(code, length, data[i:i + 1])
            i += length
        elif code == PAIRS:
            out += command(code, length, data[i:i + 2])
            i += 2 * length
        else:
            out += command(code, length, bytes([src >> 8, src & 0xFF]))
            i += length
    out.append(END)
    return bytes(out)


def _pattern(length):
    return bytes((k * 37 + (k >> 3)) & 0xFF for k in range(length))


# Streams whose expansion is fixed by the format: (name, stream, output). Used by the encoder's tests and by the
# guest decompressor's round trip.
EDGE_CASES = [
    ("end only", bytes([0xFF]), b""),
    ("short literal of 1", bytes([0x00, 0x5A, 0xFF]), bytes([0x5A])),
    ("short literal of 32", bytes([0x1F]) + _pattern(32) + b"\xff", _pattern(32)),
    ("long literal of 1", bytes([0xE0, 0x00, 0x77, 0xFF]), bytes([0x77])),
    ("long literal of 1024", bytes([0xE3, 0xFF]) + _pattern(1024) + b"\xff", _pattern(1024)),
    ("FFh as literal data", bytes([0x01, 0xFF, 0xFF, 0xFF]), bytes([0xFF, 0xFF])),
    ("short run of 1", bytes([0x20, 0x11, 0xFF]), bytes([0x11])),
    ("short run of 32", bytes([0x3F, 0xFF, 0xFF]), bytes([0xFF]) * 32),
    ("long run of 1024", bytes([0xE7, 0xFF, 0x00, 0xFF]), bytes(1024)),
    ("long run of 257", bytes([0xE5, 0x00, 0xAB, 0xFF]), bytes([0xAB]) * 257),
    ("pair run of 4", bytes([0x43, 0x12, 0x34, 0xFF]), bytes([0x12, 0x34]) * 4),
    ("long pair run of 1024", bytes([0xEB, 0xFF, 0x01, 0x02, 0xFF]), bytes([0x01, 0x02]) * 1024),
    ("counting run through FFh", bytes([0x63, 0xFE, 0xFF]), bytes([0xFE, 0xFF, 0x00, 0x01])),
    ("long counting run of 300", bytes([0xED, 0x2B, 0x10, 0xFF]), bytes((0x10 + k) & 0xFF for k in range(300))),
    ("copy reading what it writes", bytes([0x01, 0xAA, 0xBB, 0x82, 0x00, 0x00, 0xFF]),
     bytes([0xAA, 0xBB, 0xAA, 0xBB, 0xAA])),
    ("long copy", bytes([0x03, 1, 2, 3, 4, 0xF0, 0x27, 0x00, 0x01, 0xFF]),
     bytes([1, 2, 3, 4]) + bytes([2, 3, 4]) * 13 + bytes([2])),
    ("mirrored copy", bytes([0x00, 0x01, 0xA0, 0x00, 0x00, 0xFF]), bytes([0x01, 0x80])),
    ("long mirrored copy", bytes([0x01, 0x0F, 0x30, 0xF4, 0x21, 0x00, 0x00, 0xFF]),
     bytes([0x0F, 0x30, 0xF0, 0x0C]) * 9),
    ("backward copy", bytes([0x05, 0, 1, 2, 3, 4, 5, 0xC2, 0x00, 0x05, 0xFF]), bytes([0, 1, 2, 3, 4, 5, 5, 4, 3])),
    ("long backward copy", bytes([0xE0, 0x27]) + _pattern(40) + bytes([0xF8, 0x27, 0x00, 0x27, 0xFF]),
     _pattern(40) + _pattern(40)[::-1]),
    ("E0h copy, long form only", bytes([0x00, 0x42, 0xFC, 0x00, 0x00, 0x00, 0xFF]), bytes([0x42, 0x42])),
    ("F0h copy equals FCh", bytes([0x00, 0x42, 0xF0, 0x00, 0x00, 0x00, 0xFF]), bytes([0x42, 0x42])),
]


def write_edge_cases(path):
    with open(path, "w") as f:
        f.write("# name<TAB>stream hex<TAB>output hex\n")
        for name, stream, output in EDGE_CASES:
            f.write("%s\t%s\t%s\n" % (name, stream.hex(), output.hex()))


def main(argv):
    if len(argv) == 3 and argv[1] == "--edge-cases":
        write_edge_cases(argv[2])
        return 0
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    stream = encode(data)
    if decode(stream)[0] != data:
        print("[DATA] %s: the stream does not expand to its input" % argv[1], file=sys.stderr)
        return 1
    with open(argv[2], "wb") as f:
        f.write(stream)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
