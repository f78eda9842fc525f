#!/usr/bin/env python3
"""Turns the game's sound sources (guest/data/sound/*.snd, format in README.md here) into the sound driver's
bank-5 data: the frequency, noise and wave tables, the second-script records and scripts, the length sets,
the tune and effect headers with their sequences and the effect tables, as an assembly module of .org and
.db lines placed at the driver's fixed addresses. Refuses, with file and line, what the driver cannot play.

usage: sound_convert.py OUTPUT.s LISTING.json SOURCE...
"""
import json
import sys

import sound_source as src

BANK = 5
FREQ_PTR = 0x549E
NOISE_TABLE = 0x54A0
WAVE_TABLE = 0x54AF
DATA_START = 0x55AF
DATA_END = 0x78D3
RECORDS = 0x78D3
RECORD_COUNT = 54
LENGTHS = 0x79AB
LENGTH_SETS = 12
TUNES = 0x79F3
TUNE_COUNT = 19
EFFECTS = 0x7A19
EFFECT_COUNT = 36
MASKS = 0x7A61
PRIORITIES = 0x7A85
START_WAVE = 0x7AA9

LOWEST_NOTE = 36        # frequency table index 0: C2
TABLE_NOTES = 84        # C2-B8
STACK_BYTES = 8         # each voice's sequence stack and second-script stack
VOICE_SET_UP_BASE = 0x24
CHANNEL_MASK = {0: 0x01, 1: 0x02, 2: 0x10, 3: 0x08}
CHANNEL_NAMES = ["square1", "square2", "wave", "noise"]


class Blob:
    """Bytes at a bank-5 address with their source comments, and references patched once addresses are known."""

    def __init__(self, name):
        self.name = name
        self.bytes = bytearray()
        self.fixups = []   # (offset, target name)
        self.address = None
        self.marks = {}    # label -> offset

    def emit(self, *values):
        for v in values:
            self.bytes.append(v & 0xFF)

    def ref(self, target):
        self.fixups.append((len(self.bytes), target))
        self.emit(0, 0)


def frequency_table(tuning):
    table = bytearray()
    for i in range(TABLE_NOTES):
        hz = tuning * 2 ** ((LOWEST_NOTE + i - 69) / 12)
        x = max(0, min(2047, round(2048 - 131072 / hz)))
        table += bytes([x >> 8, x & 0xFF])
    return table


def note_index(pitch, channel, where):
    """Frequency table index of a note: the wave channel sounds an octave below the square channels."""
    index = pitch - LOWEST_NOTE + (12 if channel == 2 else 0)
    if not 0 <= index < TABLE_NOTES:
        where.fail("the note is outside the range the %s channel plays" % CHANNEL_NAMES[channel])
    return index


class Compiler:
    def __init__(self, sound):
        self.sound = sound
        self.blobs = []
        self.length_sets = []
        self.instrument_channels = {}   # instrument index -> set of channels that use it
        self.commands = set()           # sequence commands (E1h-FFh) the data uses
        self.script_classes = set()     # second-script byte classes and commands it uses

    def blob(self, name):
        b = Blob(name)
        self.blobs.append(b)
        return b

    # ---- second scripts ----
    def compile_script(self, inst, lines, which):
        b = self.blob("%s.%s" % (inst.name, which))
        labels = {}
        gotos = []
        depth = 0
        max_depth = 0
        last = None
        for where, actions in lines:
            flow = [a for a in actions if a[0] in ("loop", "next", "label", "goto", "halt")]
            if flow and len(actions) != 1:
                where.fail("loop, next, label, goto and halt stand alone on a script line")
            if flow:
                name, value = actions[0]
                if name == "loop":
                    b.emit(0xFC, value)
                    depth += 3
                    max_depth = max(max_depth, depth)
                elif name == "next":
                    if depth == 0:
                        where.fail("'next' without 'loop'")
                    b.emit(0xFD)
                    depth -= 3
                elif name == "label":
                    labels[value] = len(b.bytes)
                elif name == "goto":
                    b.emit(0xF8)
                    gotos.append((len(b.bytes), value, where))
                    b.emit(0, 0)
                elif name == "halt":
                    b.emit(0xFF)
                last = name
                continue
            for k, (name, value) in enumerate(actions):
                final = k == len(actions) - 1
                flag = 0x10 if final else 0
                if name == "vol":
                    b.emit(0x40 | value | flag)
                elif name == "vol_step":
                    b.emit(0x60 | (value & 0x0F) | flag)
                elif name == "bend":
                    b.emit(0x20 | (value & 0x0F) | flag)
                elif name in ("duty", "wave"):
                    b.emit(0x80 | value | flag)
                elif name == "sweep":
                    b.emit(0xF0, value)
                    if final:
                        b.emit(0x01)   # register 0 has no end flag: a wait of 1 ends the update
                elif name == "wait":
                    if value > 31 and value != 256:
                        where.fail("a script waits 1-31 or 256 updates")
                    b.emit(value & 0x1F)
            last = "action"
        if depth:
            inst.where.fail("instrument '%s': %s script has a loop without 'next'" % (inst.name, which))
        if last not in ("halt", "goto"):
            inst.where.fail("instrument '%s': %s script must end with halt or goto" % (inst.name, which))
        if max_depth > STACK_BYTES:
            inst.where.fail("instrument '%s': loops nest deeper than the script stack" % inst.name)
        for offset, label, where in gotos:
            if label not in labels:
                where.fail("no label '%s' in this script" % label)
            b.fixups.append((offset, (b.name, labels[label])))
        return b

    def check_timbre(self, inst, index):
        channels = self.instrument_channels.get(index, set())
        for where, actions in inst.on + inst.release:
            for name, _ in actions:
                if name == "wave" and channels - {2}:
                    where.fail("instrument '%s' is played on a square or noise voice: 'wave' means duty there"
                               % inst.name)
                if name == "duty" and 2 in channels:
                    where.fail("instrument '%s' is played on the wave voice: 'duty' selects a wave there"
                               % inst.name)

    # ---- sequences ----
    def durations(self, events, piece):
        found = []
        last = None
        for e in events:
            if e.kind in ("note", "rest", "hit"):
                length = e.args["length"] if e.args["length"] is not None else last
                if length is None:
                    e.where.fail("the first note needs a length")
                e.args["length"] = length
                last = length
                found.append(length)
            elif e.kind == "call":
                if e.args["name"] not in piece.subs:
                    e.where.fail("no sub '%s'" % e.args["name"])
        return found

    def length_set(self, counts, where):
        """The voice's length set: sets are shared, and a set's free places take new lengths; a voice whose
        lengths fit no set with room starts a new one, or, when 12 are in use, takes the set that covers most of
        its notes (the others take an explicit length byte)."""
        ranked = sorted(counts, key=lambda d: (-counts[d], d))[:6]
        if not self.length_sets:
            self.length_sets.append([None] * 6)
        best = None
        for i, s in enumerate(self.length_sets):
            missing = [d for d in ranked if d not in s]
            if len(missing) <= s.count(None) and (best is None or len(missing) < best[1]):
                best = (i, len(missing), missing)
        if best is None and len(self.length_sets) < LENGTH_SETS:
            self.length_sets.append([None] * 6)
            best = (len(self.length_sets) - 1, len(ranked), ranked)
        if best is None:
            i = max(range(len(self.length_sets)),
                    key=lambda i: sum(n for d, n in counts.items() if d in self.length_sets[i]))
            return i, self.length_sets[i]
        i, _, missing = best
        for d in missing:
            self.length_sets[i][self.length_sets[i].index(None)] = d
        return i, self.length_sets[i]

    def compile_voice(self, piece, voice, number):
        name = "%s %s.voice%d" % (piece.kind, piece.name, number)
        counts = {}
        for d in self.durations(voice.events, piece):
            counts[d] = counts.get(d, 0) + 1
        called = set()
        pending = [e.args["name"] for e in voice.events if e.kind == "call"]
        while pending:
            sub = pending.pop()
            if sub in called:
                continue
            called.add(sub)
            for d in self.durations(piece.subs[sub], piece):
                counts[d] = counts.get(d, 0) + 1
            pending += [e.args["name"] for e in piece.subs[sub] if e.kind == "call"]
        set_index, lengths = self.length_set(counts, voice.where)
        main = self.blob(name)
        main.sequence = True
        state = {"base": VOICE_SET_UP_BASE, "vol": False, "pan": False}
        if set_index:
            main.emit(0xF2, set_index)
        self.compile_events(piece, voice, voice.events, main, lengths, state, name, top=True)
        for sub in sorted(called):
            b = self.blob("%s.%s" % (name, sub))
            b.sequence = True
            sub_state = {"base": None, "vol": True, "pan": True}
            self.compile_events(piece, voice, piece.subs[sub], b, lengths, sub_state, name, top=False)
            b.emit(0xFB)
        return main

    def compile_events(self, piece, voice, events, b, lengths, state, name, top):
        channel = voice.channel
        labels = {}
        gotos = []
        depth = 0
        max_depth = 2 if not top else 0   # a sub runs below its return address
        for e in events:
            k, a = e.kind, e.args
            if k in ("note", "rest", "hit"):
                if k != "rest" and not (state["vol"] and state["pan"]):
                    e.where.fail("the voice is silent until it has set 'vol' and 'pan'")
                if channel == 3 and k == "note":
                    e.where.fail("the noise voice plays noises, not notes")
                if channel != 3 and k == "hit":
                    e.where.fail("noises play on the noise voice only")
                if k == "note":
                    index = note_index(a["pitch"], channel, e.where)
                    if state["base"] is None or not -15 <= index - state["base"] <= 15:
                        b.emit(0xF5, index)
                        state["base"] = index
                    value = (index - state["base"]) & 0x1F
                elif k == "rest":
                    value = 0x0F if channel == 3 else 0x10
                else:
                    value = 0x10 if a["noise"] is None else self.sound.noise_index(a["noise"])
                length = a["length"]
                if length in lengths:
                    b.emit((lengths.index(length) << 5) | value)
                else:
                    b.emit(0xC0 | value, length)
            elif k == "vol":
                b.emit(0xF0, a["value"])
                state["vol"] = True
            elif k == "vol_change":
                b.emit(0xF1, a["delta"])
            elif k == "gate":
                b.emit(0xF4, a["value"])
            elif k == "inst":
                index = self.sound.instrument_index(a["name"], e.where)
                self.instrument_channels.setdefault(index, set()).add(channel)
                b.emit(0xF6, index | (0x80 if a["now"] else 0))
            elif k == "pan":
                b.emit(0xFE, a["bits"])
                state["pan"] = True
            elif k == "marker":
                b.emit(0xE1, a["value"])
            elif k == "freq":
                b.emit(0xE2, a["value"] & 0xFF, a["value"] >> 8)
            elif k == "bend":
                b.emit(0xE3, a["value"])
            elif k == "wait":
                b.emit(0xF3, a["length"])
            elif k == "table":
                if a["value"] != 0:
                    e.where.fail("only frequency table 0 exists")
                b.emit(0xF7, a["value"])
            elif k == "base":
                index = note_index(a["value"], channel, e.where)
                b.emit(0xF5, index)
                state["base"] = index
            elif k == "loop":
                b.emit(0xFC, a["count"])
                depth += 3
                max_depth = max(max_depth, depth + (2 if not top else 0))
                state["base"] = None   # the body's first note sets its own base on every pass
            elif k == "next":
                if depth == 0:
                    e.where.fail("'next' without 'loop'")
                b.emit(0xFD)
                depth -= 3
                state["base"] = None
            elif k == "call":
                b.emit(0xFA)
                b.fixups.append((len(b.bytes), "%s.%s" % (name, a["name"])))
                b.emit(0, 0)
                max_depth = max(max_depth, depth + 2 + (2 if not top else 0) + self.sub_depth(piece, a["name"]))
                state["base"] = None
            elif k == "label":
                labels[a["name"]] = len(b.bytes)
                state["base"] = None
            elif k == "goto":
                b.emit(0xF8)
                gotos.append((len(b.bytes), a["name"], e.where))
                b.emit(0, 0)
            elif k == "end":
                b.emit(0xFF)
            else:
                e.where.fail("cannot play '%s'" % k)
        if depth:
            (events[-1].where if events else voice.where).fail("a loop has no 'next'")
        if max_depth > STACK_BYTES:
            voice.where.fail("loops and calls nest deeper than a voice's stack (%d bytes)" % STACK_BYTES)
        if top:
            last = events[-1] if events else None
            ends = last is not None and (last.kind in ("end", "goto") or
                                         (last.kind == "wait" and last.args["length"] == 0))
            if not ends:
                voice.where.fail("the voice must finish with 'end', 'goto' or 'wait 0'")
        else:
            for e in events:
                if e.kind == "end" or e.kind == "goto":
                    e.where.fail("a sub returns at its end; it cannot end the voice or jump")
        for offset, label, where in gotos:
            if label not in labels:
                where.fail("no label '%s' in this voice" % label)
            b.fixups.append((offset, (b.name, labels[label])))

    def sub_depth(self, piece, name, seen=()):
        depth = 0
        level = 0
        for e in piece.subs[name]:
            if e.kind == "loop":
                level += 3
                depth = max(depth, level)
            elif e.kind == "next":
                level -= 3
            elif e.kind == "call":
                if e.args["name"] in seen or e.args["name"] == name:
                    e.where.fail("a sub calls itself")
                depth = max(depth, level + 2 + self.sub_depth(piece, e.args["name"], seen + (name,)))
        return depth

    def compile_piece(self, piece):
        header = self.blob("%s %s" % (piece.kind, piece.name))
        header.emit(len(piece.voices))
        for number, voice in enumerate(piece.voices):
            seq = self.compile_voice(piece, voice, number)
            header.fixups.append((len(header.bytes), seq.name))
            header.emit(0, 0, voice.channel * 4)
        return header

    def run(self):
        s = self.sound
        if s.start_wave is None:
            raise src.SoundError("no 'startwave' given")
        if not s.instruments:
            raise src.SoundError("no instrument given")
        if len(s.instruments) > RECORD_COUNT:
            s.instruments[RECORD_COUNT].where.fail("more than %d instruments" % RECORD_COUNT)
        headers = {}
        for ident in sorted(s.tunes):
            headers[("tune", ident)] = self.compile_piece(s.tunes[ident])
        for ident in sorted(s.effects):
            headers[("effect", ident)] = self.compile_piece(s.effects[ident])
        silent = self.blob("silence")
        silent.emit(1)
        silent.fixups.append((1, "silence.voice"))
        silent.emit(0, 0, 0)
        quiet = self.blob("silence.voice")
        quiet.emit(0xFF)
        scripts = []
        for index, inst in enumerate(s.instruments):
            self.check_timbre(inst, index)
            on = self.compile_script(inst, inst.on, "on")
            off = self.compile_script(inst, inst.release or inst.on, "release") if inst.release else on
            scripts.append((on, off))
        return headers, scripts


def sequence_commands(data, where):
    """The command bytes of a compiled sequence, walking its elements."""
    found = set()
    i = 0
    while i < len(data):
        c = data[i]
        if c >= 0xE0:
            found.add(c)
            i += {0xE1: 2, 0xE2: 3, 0xE3: 2, 0xF8: 3, 0xFA: 3, 0xFB: 1, 0xFD: 1, 0xFF: 1}.get(c, 2)
        else:
            i += 2 if (c & 0xE0) == 0xC0 else 1
    return found


def layout(compiler):
    address = DATA_START
    freq = Blob("frequency_table")
    freq.bytes = frequency_table(compiler.sound.tuning)
    ordered = [freq] + compiler.blobs
    for b in ordered:
        b.address = address
        address += len(b.bytes)
    if address > DATA_END:
        raise src.SoundError("the sound data needs %d bytes; %d fit before the driver's tables"
                             % (address - DATA_START, DATA_END - DATA_START))
    names = {b.name: b for b in ordered}
    for b in ordered:
        for offset, target in b.fixups:
            if isinstance(target, tuple):
                value = names[target[0]].address + target[1]
            else:
                value = names[target].address
            b.bytes[offset] = value & 0xFF
            b.bytes[offset + 1] = value >> 8
    return freq, ordered, names


def write(out_path, listing_path, sound, compiler, headers, scripts):
    freq, ordered, names = layout(compiler)
    lines = ["; Generated by tools/sound/sound_convert.py from guest/data/sound: do not edit.",
             "\t.area _BANK05_SOUND_DATA (ABS)"]

    def block(address, data, comment):
        lines.append("")
        lines.append("\t.org 0x%x\t; %s" % (BANK * 0x10000 + address, comment))
        for i in range(0, len(data), 16):
            lines.append("\t.db\t" + ", ".join("0x%02x" % v for v in data[i:i + 16]))

    block(FREQ_PTR, bytes([freq.address & 0xFF, freq.address >> 8]), "frequency_table_ptrs")
    noise = bytearray(15)
    for i, (_, value) in enumerate(sound.noises):
        noise[i] = value
    block(NOISE_TABLE, noise, "noise_table")
    waves = bytearray(256)
    for i, (_, data) in enumerate(sound.waves):
        waves[16 * i:16 * i + 16] = data
    block(WAVE_TABLE, waves, "wave_pattern_table")
    for b in ordered:
        block(b.address, b.bytes, b.name)
    records = bytearray()
    for i in range(RECORD_COUNT):
        on, off = scripts[i] if i < len(scripts) else scripts[0]
        records += bytes([on.address & 0xFF, on.address >> 8, off.address & 0xFF, off.address >> 8])
    block(RECORDS, records, "script_record_table")
    lengths = bytearray()
    for i in range(LENGTH_SETS):
        lengths += bytes(d or 0 for d in compiler.length_sets[i]) if i < len(compiler.length_sets) else bytes(6)
    block(LENGTHS, lengths, "length_table")

    def table(kind, count, aliases):
        result = []
        for ident in range(count):
            target = ident
            seen = set()
            while target in aliases and target not in seen:
                seen.add(target)
                target = aliases[target][0]
            result.append(headers.get((kind, target), names["silence"]))
        return result

    tunes = table("tune", TUNE_COUNT, sound.tune_aliases)
    effects = table("effect", EFFECT_COUNT, sound.effect_aliases)
    block(TUNES, b"".join(bytes([h.address & 0xFF, h.address >> 8]) for h in tunes), "tune_table")
    block(EFFECTS, b"".join(bytes([h.address & 0xFF, h.address >> 8]) for h in effects), "effect_header_table")
    masks = bytearray()
    priorities = bytearray()
    for ident in range(EFFECT_COUNT):
        target = ident
        while target in sound.effect_aliases:
            target = sound.effect_aliases[target][0]
        piece = sound.effects.get(target)
        if piece is None:
            masks.append(0)
            priorities.append(0xFF)
        else:
            mask = 0
            for v in piece.voices:
                mask |= CHANNEL_MASK[v.channel]
            masks.append(mask)
            priorities.append(piece.priority)
    block(MASKS, masks, "effect_mask_table")
    block(PRIORITIES, priorities, "effect_priority_table")
    block(START_WAVE, sound.start_wave, "startup_wave_pattern")
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    listing = {
        "blobs": {b.name: {"address": b.address, "size": len(b.bytes)} for b in ordered},
        "tunes": [h.address for h in tunes],
        "effects": [h.address for h in effects],
        "length_sets": [[d or 0 for d in s] for s in compiler.length_sets],
        "instruments": [inst.name for inst in sound.instruments],
        "noises": [name for name, _ in sound.noises],
        "data_bytes": sum(len(b.bytes) for b in ordered),
        "sequence_commands": sorted("%02X" % c for c in set().union(
            *[sequence_commands(b.bytes, b.name) for b in ordered if getattr(b, "sequence", False)])),
    }
    with open(listing_path, "w") as f:
        json.dump(listing, f, indent=1, sort_keys=True)


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        sound = src.parse(argv[3:])
        for table, kind, count in ((sound.tune_aliases, "tune", TUNE_COUNT),
                                   (sound.effect_aliases, "effect", EFFECT_COUNT)):
            defined = sound.tunes if kind == "tune" else sound.effects
            for ident, (target, where) in table.items():
                if target not in defined:
                    where.fail("%s %d is not defined" % (kind, target))
                if ident in defined:
                    where.fail("%s %d is defined and aliased" % (kind, ident))
        compiler = Compiler(sound)
        headers, scripts = compiler.run()
        write(argv[1], argv[2], sound, compiler, headers, scripts)
    except src.SoundError as e:
        print("[SOUND] %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
