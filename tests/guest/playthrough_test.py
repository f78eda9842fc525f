#!/usr/bin/env python3
"""The recorded play-through of the data set (tests/data/playthrough, made by tools/playthrough).

  scenes       the recording run in pieces from one scene change to the next (each piece from the save state
               the last one left): the state dump at each change shows the scene the scene list names
  frames       two translated runs and an interpreted one dump the same frames at every scene change and at
               the end; the translated run's fallback inventory holds only code left to the interpreter (RAM
               code and the guest seeds' skipped addresses)
  sound        the recording run translated with its sound captured (--debug-audio): every level, room and
               closing segment of at least 3 s (scene change to scene change) sounds, RMS >= 200 over a quarter
               second, in at least 70 % of its quarter seconds (the music plays; effects alone fall short)
  differential the whole recording from reset in lock step, translated against interpreted, memories compared
               after every instruction, without a mismatch

The recording is anchored to machine cycles, so a change of the guest code's timing or of the data moves
where its presses land: then make it again with
  tools/playthrough/make_playthrough.py build/bin/zanthor build/guest/guest.gb tests/data/playthrough

Usage: playthrough_test.py CHECK PROGRAM INTERP_PROGRAM ROM DATA_DIR SEEDS
"""
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile

CHECK, PROGRAM, INTERP, ROM, DATA, SEEDS = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(ROM)))  # the build writes the guest's names beside the image
import guest_symbols as gs  # noqa: E402
RECORDING = open(os.path.join(DATA, "playthrough.txt")).read().strip()
SCENES = []
for line in open(os.path.join(DATA, "playthrough_scenes.txt")):
    frame, name = line.split(None, 1)
    if frame == "END":
        END = int(name)
    else:
        SCENES.append((int(frame), name.strip()))

failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else ": " + detail))
    if not condition:
        failures.append(name)


class State:
    def __init__(self, dump):
        self.dump, self.pc, self.sp = dump, dump["pc"], dump["sp"]
        self.wram = dump["wram_bank_0_c000_cfff"] + dump["wram_bank_1_d000_dfff"]
        self.hram = dump["hram_ff80_fffe"]

    def __call__(self, address):
        if address >= 0xFF80:
            return self.hram[address - 0xFF80] if address < 0xFFFF else 0
        return self.wram[address - 0xC000]

    def callers(self):
        """The pc and the top three stack words: a scene waiting for a frame is inside a shared routine, and its
        own code is a return address above it."""
        words = [self(self.sp + 2 * i) | self(self.sp + 2 * i + 1) << 8 for i in range(3) if self.sp + 2 * i < 0xFFFE]
        return [self.pc] + words


def within(s, low, high):
    return any(low <= address < high for address in s.callers())


# Each scene: where its code runs (bank 6's scene routines, the home bank's main loop) and the state it holds.
MAIN_LOOP = (0x01E6, 0x0326)
SCENE_RULES = {
    "title": lambda s, _: within(s, 0x4000, 0x40A0) and s(gs.status_counter) == 0,
    "options": lambda s, _: within(s, 0x6386, 0x6727),
    "level_start": lambda s, n: within(s, 0x42E8, 0x43BF) and s(gs.level_index) == n,
    "level": lambda s, n: within(s, *MAIN_LOOP) and s(gs.level_index) == n and s(gs.actor_health) > 0,
    "room": lambda s, n: within(s, *MAIN_LOOP) and (s(gs.level_index), s(gs.room_index)) == n
                          and s(gs.actor_health) > 0,
    "item": lambda s, n: within(s, *MAIN_LOOP) and s(gs.status_counter) == n,  # a gem taken: a try more
    "pause": lambda s, _: within(s, 0x459E, 0x4639) and s(gs.state_flags_d) & 0x04,
    "exit": lambda s, _: within(s, 0x43BF, 0x459E) and s(gs.state_flags_e) & 0x04,  # the exit item taken
    "defeat": lambda s, _: within(s, 0x4639, 0x474D) and s(gs.actor_health) == 0,
    "game_over": lambda s, _: within(s, 0x4757, 0x47B0),
    "continue": lambda s, _: within(s, 0x47B0, 0x486C),
    "closing": lambda s, _: within(s, 0x486C, 0x5100),
    "closing_final": lambda s, _: within(s, 0x504D, 0x5086),  # the last screen, shown for ever
}


def run(program, frames, extra=(), load=None, tmp=None, cpu_seconds=None):
    """The status and output of a run. With `cpu_seconds`, the run is bounded by the CPU time it uses itself (the
    system ends it past that) rather than by the clock, which on a loaded machine says little about its work."""
    args = [program, "--rom", ROM, "--headless", "--no-audio", "--save-dir", tmp, "--limit-frames", str(frames),
            "--input", RECORDING] + list(extra)
    if load:
        args += ["--load-state-file", load]
    limit = None
    if cpu_seconds:
        def limit():
            resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds + 10))
    proc = subprocess.run(args, capture_output=True, text=True, timeout=None if cpu_seconds else 900,
                          preexec_fn=limit)
    output = proc.stdout + proc.stderr
    if cpu_seconds and proc.returncode in (-signal.SIGXCPU, -signal.SIGKILL):
        output += f"\n(ended after {cpu_seconds} s of its own CPU time)"
    return proc.returncode, output


def scenes():
    with tempfile.TemporaryDirectory() as tmp:
        state_file, at = None, 0
        for index, (frame, name) in enumerate(SCENES):
            dump = os.path.join(tmp, "dump.json")
            saved = os.path.join(tmp, "state%d.st" % index)
            status, output = run(PROGRAM, frame - at, ["--dump-state", dump, "--save-state-file", saved],
                                 state_file, tmp)
            if status != 0:
                check("frame %d: the run" % frame, False, output[-400:])
                return
            s = State(json.load(open(dump)))
            kind, _, numbers = name.partition(" ")
            values = tuple(int(n) for n in numbers.split())
            rule = SCENE_RULES[kind]
            check("frame %d: %s" % (frame, name), rule(s, values[0] if len(values) == 1 else values or None),
                  "pc %04X stack %s level %d room %d lives %d health %d" % (
                      s.pc, " ".join("%04X" % w for w in s.callers()[1:]), s(gs.level_index), s(gs.room_index),
                      s(gs.status_counter), s(gs.actor_health)))
            state_file, at = saved, frame


def frame_hashes(program, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        frames = sorted({frame for frame, _ in SCENES} | {END})
        status, output = run(program, END, ["--dump-frames", ",".join(map(str, frames)), "--screenshot-prefix",
                                            os.path.join(tmp, "shot")] + list(extra), tmp=tmp)
        hashes = dict(re.findall(r"\[AUTO\] Frame (\d+) hash: ([0-9A-F]+)", output))
        return status, hashes, output, frames


def allowed_fallbacks():
    """RAM code, and the addresses the seeds leave to the interpreter ("skip BANK:ADDRESS")."""
    skips = set()
    for line in open(SEEDS):
        words = line.split()
        if len(words) >= 2 and words[0] == "skip":
            bank, address = words[1].split(":")
            skips.add((int(bank, 16), int(address, 16)))
    return skips


def frames():
    status, first, inventory, listed = frame_hashes(PROGRAM, ["--report-interpreter-hotspots"])
    check("translated run", status == 0 and len(first) == len(listed), inventory[-400:])
    _, second, _, _ = frame_hashes(PROGRAM)
    status, interpreted, output, _ = frame_hashes(INTERP)
    check("interpreted run", status == 0 and len(interpreted) == len(listed), output[-400:])
    for frame in listed:
        key = str(frame)
        check("frame %d: the same in two translated runs" % frame, first.get(key) == second.get(key),
              "%s, %s" % (first.get(key), second.get(key)))
        check("frame %d: translated as interpreted" % frame, first.get(key) == interpreted.get(key),
              "%s, %s" % (first.get(key), interpreted.get(key)))
    skips = allowed_fallbacks()
    sites = re.findall(r"\[INTERP\] Fallback site #\d+ ([0-9A-F]+):([0-9A-F]+) reason=(\S+)", inventory)
    check("the fallback inventory is complete", "complete=yes" in inventory, inventory[-400:])
    for bank, address, reason in sites:
        bank, address = int(bank, 16), int(address, 16)
        meant = address >= 0x8000 or (bank, address) in skips
        check("fallback %X:%04X (%s) is left to the interpreter on purpose" % (bank, address, reason), meant)


# The lock-step run takes about a minute of CPU time for the whole recording; five times that is a run gone astray.
DIFFERENTIAL_CPU_SECONDS = 300


def differential():
    with tempfile.TemporaryDirectory() as tmp:
        status, output = run(PROGRAM, END, ["--differential", "--differential-frames", str(END),
                                            "--differential-log", "0"], tmp=tmp,
                             cpu_seconds=DIFFERENTIAL_CPU_SECONDS)
        check("the whole play-through in lock step", status == 0 and "[DIFF] Matched" in output, output[-600:])


# The sound check: the machine's frame and the capture's rate (44,100 stereo frames of 16-bit samples a second).
FRAME_SECONDS = 70224 / 4194304
AUDIO_RATE = 44100
QUARTER = AUDIO_RATE // 4
SOUNDING_RMS, SOUNDING_SHARE, SEGMENT_SECONDS = 200, 0.70, 3.0
MUSIC_SCENES = ("level", "room", "closing")


def sounding_quarters(samples, first_frame, last_frame):
    """(sounding, all) quarter seconds wholly inside the frames [first_frame, last_frame)."""
    start, end = round(first_frame * FRAME_SECONDS * AUDIO_RATE), round(last_frame * FRAME_SECONDS * AUDIO_RATE)
    sounding = total = 0
    for at in range(start, end - QUARTER + 1, QUARTER):
        quarter = samples[2 * at:2 * (at + QUARTER)]
        if len(quarter) < 2 * QUARTER:
            break
        total += 1
        if (sum(v * v for v in quarter) / len(quarter)) ** 0.5 >= SOUNDING_RMS:
            sounding += 1
    return sounding, total


def sound():
    import array
    with tempfile.TemporaryDirectory() as tmp:
        seconds = int(END * FRAME_SECONDS) + 2
        args = [os.path.abspath(PROGRAM), "--rom", os.path.abspath(ROM), "--headless", "--save-dir", tmp,
                "--limit-frames", str(END), "--input",
                RECORDING, "--debug-audio", "--debug-audio-seconds", str(seconds)]
        proc = subprocess.run(args, capture_output=True, text=True, timeout=900, cwd=tmp)
        check("the run", proc.returncode == 0, (proc.stdout + proc.stderr)[-400:])
        samples = array.array("h")
        with open(os.path.join(tmp, "debug_audio.raw"), "rb") as f:
            samples.frombytes(f.read())
        if sys.byteorder != "little":
            samples.byteswap()
    check("the capture covers the recording", len(samples) // 2 >= END * FRAME_SECONDS * AUDIO_RATE - QUARTER,
          "%d stereo samples" % (len(samples) // 2))
    bounds = SCENES + [(END, "END")]
    for (frame, name), (following, _) in zip(bounds, bounds[1:]):
        if name.split()[0] not in MUSIC_SCENES or (following - frame) * FRAME_SECONDS < SEGMENT_SECONDS:
            continue
        sounding, total = sounding_quarters(samples, frame, following)
        check("frames %d-%d (%s): sound in %d of %d quarter seconds" % (frame, following, name, sounding, total),
              total and sounding >= SOUNDING_SHARE * total)


{"scenes": scenes, "frames": frames, "differential": differential, "sound": sound}[CHECK]()
sys.exit(1 if failures else 0)
