#!/usr/bin/env python3
"""A tune of the data set played from a request: its register writes and its sound against its source.

For each voice of the tune heard alone (and for the whole tune once), guest_sound_capture plays it; the notes
and lengths of the voice's source give the updates at which each note starts and its pitch. Checked:
  - the flush writes the channel's frequency registers with the value of the note's pitch (the register value
    computed here from the note's frequency in Hz) in the update the note starts, and nothing moves it
    between notes (the instruments used here have no pitch steps);
  - NR51 carries the channel's bits as the voice pans it;
  - the sound unit's debug capture is not silent, and the pitch of each held note, estimated from the
    zero crossings in its middle part, is the note's frequency within 3 %; noise hits are not silent.

usage: tune_check.py CAPTURE_PROGRAM SOUND_SOURCE_DIR TUNE_ID SECONDS WORK_DIR
"""
import glob
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "sound"))
import sound_source  # noqa: E402

SAMPLE_RATE = 44100
FREQ_REGS = {0: (0xFF13, 0xFF14), 1: (0xFF18, 0xFF19), 2: (0xFF1D, 0xFF1E)}
NR51 = 0xFF25
PAN_BITS = {0: 0x11, 1: 0x22, 2: 0x44, 3: 0x88}


def note_hz(pitch, tuning):
    return tuning * 2 ** ((pitch - 69) / 12)


def register_value(hz, channel):
    """The 11-bit frequency register value of a pitch: square channels 131072 / (2048 - x) Hz, the wave
    channel 65536 / (2048 - x) Hz."""
    return round(2048 - (65536 if channel == 2 else 131072) / hz)


def timeline(piece, voice, horizon):
    """The voice's notes, rests and hits in update order: (first update, length, kind, pitch or noise, pan,
    updates until the release) up to `horizon` updates; the voice's first element is read in update 1."""
    out = []
    update = 1
    pan = None
    gate = 0

    def run(events):
        nonlocal update, pan, gate
        labels = {e.args["name"]: i for i, e in enumerate(events) if e.kind == "label"}
        i = 0
        loops = []
        steps = 0
        while i < len(events) and update <= horizon:
            steps += 1
            if steps > 100000:
                raise RuntimeError("the voice does not advance")
            e = events[i]
            k = e.kind
            if k in ("note", "rest", "hit"):
                length = e.args["length"]
                release = length * gate // 256 if gate else length
                out.append((update, length, k, e.args.get("pitch", e.args.get("noise")), pan, release))
                update += length
            elif k == "gate":
                gate = e.args["value"]
            elif k == "wait":
                if e.args["length"] == 0:
                    return False
                update += e.args["length"]
            elif k == "pan":
                pan = e.args["bits"]
            elif k == "loop":
                loops.append([i, e.args["count"] or 256])
            elif k == "next":
                loops[-1][1] -= 1
                if loops[-1][1]:
                    i = loops[-1][0]
                else:
                    loops.pop()
            elif k == "call":
                if run(piece.subs[e.args["name"]]) is False:
                    return False
            elif k == "goto":
                i = labels[e.args["name"]]
            elif k == "end":
                return False
            i += 1
        return True

    run(voice.events)
    return out


def capture(program, work, tune, seconds, voice=None):
    os.makedirs(work, exist_ok=True)
    args = [program, work, "0x%x" % tune, str(seconds)] + ([] if voice is None else [str(voice)])
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    writes = []
    with open(os.path.join(work, "writes.txt")) as f:
        for line in f:
            u, reg, value = line.split()
            writes.append((int(u), int(reg, 16), int(value, 16)))
    starts = {}
    with open(os.path.join(work, "updates.txt")) as f:
        for line in f:
            u, sample = line.split()
            starts[int(u)] = float(sample)
    with open(os.path.join(work, "debug_audio.raw"), "rb") as f:
        raw = f.read()
    frames = struct.unpack("<%dh" % (len(raw) // 2), raw)
    mono = [(frames[i] + frames[i + 1]) / 2 for i in range(0, len(frames) - 1, 2)]
    return writes, starts, mono


def rms(samples):
    if not samples:
        return 0.0
    mean = sum(samples) / len(samples)
    return (sum((s - mean) ** 2 for s in samples) / len(samples)) ** 0.5


def zero_crossing_hz(samples):
    mean = sum(samples) / len(samples)
    centred = [s - mean for s in samples]
    crossings = sum(1 for a, b in zip(centred, centred[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(samples) / SAMPLE_RATE)


def check_voice(failures, name, piece, voice, sound, writes, starts, mono, horizon):
    channel = voice.channel
    notes = timeline(piece, voice, horizon)
    by_update = {}
    for u, reg, value in writes:
        by_update.setdefault(u, []).append((reg, value))
    if channel in FREQ_REGS:
        low_reg, high_reg = FREQ_REGS[channel]
        freq = None
        low = high = 0
        note_starts = {u: (length, kind, pitch) for u, length, kind, pitch, _, _ in notes}
        expected = None
        for u in range(1, horizon + 1):
            for reg, value in by_update.get(u, []):
                if reg == low_reg:
                    low = value
                elif reg == high_reg and not value & 0x80:
                    high = value & 7
            freq = high << 8 | low
            if u in note_starts and note_starts[u][1] == "note":
                expected = register_value(note_hz(note_starts[u][2], sound.tuning), channel)
            if expected is not None and freq != expected:
                failures.append("%s: update %d: frequency registers %03X, the note asks for %03X"
                                % (name, u, freq, expected))
                break
    for u, _, kind, _, pan, _ in notes:
        nr51 = [v for reg, v in by_update.get(u, []) if reg == NR51]
        want = PAN_BITS[channel] & {0: 0, 1: 0xF0, 2: 0x0F, 3: 0xFF}[pan or 0]
        if not nr51 or nr51[-1] & PAN_BITS[channel] != want:
            failures.append("%s: update %d: NR51 %s, the voice pans %02X" % (name, u, nr51, want))
            break
    checked = 0
    for u, length, kind, pitch, _, release in notes:
        if u + length > horizon or kind == "rest":
            continue
        if kind == "hit":   # a noise hit dies away within a few updates
            begin, finish = starts.get(u), starts.get(u + 3)
        else:               # the middle of a held note: after its attack, before its release
            if min(release, length) < 8:
                continue
            begin, finish = starts.get(u + 3), starts.get(u + min(release, int(length * 0.8)))
        if begin is None or finish is None or finish - begin < 200:
            continue
        segment = mono[int(begin):int(finish)]
        if rms(segment) < 200:
            failures.append("%s: update %d: silent (rms %.0f)" % (name, u, rms(segment)))
            continue
        if kind == "note":
            hz = note_hz(pitch, sound.tuning)
            heard = zero_crossing_hz(segment)
            if abs(heard / hz - 1) > 0.03:
                failures.append("%s: update %d: heard %.1f Hz, the note is %.1f Hz" % (name, u, heard, hz))
        checked += 1
    return checked


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    program, source_dir, tune, seconds, work = argv[1], argv[2], int(argv[3], 0), int(argv[4]), argv[5]
    sound = sound_source.parse(sorted(glob.glob(os.path.join(source_dir, "*.snd"))))
    piece = sound.tunes[tune]
    failures = []
    report = []
    for k, voice in enumerate(piece.voices):
        name = "tune %02X %s voice %d (%s)" % (tune, piece.name, k, sound_source_channel(voice.channel))
        writes, starts, mono = capture(program, os.path.join(work, "voice%d" % k), tune, seconds, k)
        horizon = max(starts) - 1
        checked = check_voice(failures, name, piece, voice, sound, writes, starts, mono, horizon)
        report.append("%s: %d notes heard, rms %.0f" % (name, checked, rms(mono)))
        if checked == 0:
            failures.append("%s: no note long enough to hear" % name)
    writes, starts, mono = capture(program, os.path.join(work, "all"), tune, seconds)
    report.append("tune %02X %s, all voices: rms %.0f" % (tune, piece.name, rms(mono)))
    if rms(mono) < 500:
        failures.append("the whole tune is silent")
    for line in report:
        print(line)
    for line in failures:
        print("FAIL " + line)
    print("%d passed, %d failed" % (len(piece.voices) + 1 - len({f.split(":")[0] for f in failures}),
                                    len({f.split(":")[0] for f in failures})))
    return 1 if failures else 0


def sound_source_channel(channel):
    return [name for name, c in sound_source.CHANNELS.items() if c == channel][0]


if __name__ == "__main__":
    sys.exit(main(sys.argv))
