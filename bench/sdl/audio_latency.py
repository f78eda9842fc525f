#!/usr/bin/env python3
"""Sound and pacing of the real program as a user runs it: a window on a private X server and sound through a
private PulseAudio null sink, or through SDL's dummy audio driver, with the target latency set in the
preferences file, on an idle machine, on a loaded one, and with the sound server stopped for a while. For each
case it prints

  ring       the output ring's level after the first --steady-from seconds (default 3): median and 95th
             percentile of the once-a-second figures that --audio-stats prints, in ms;
  key        key-to-sound latency: from the event poll that hands a key press to the machine to the audio
             callback that gives the press's first sound to the device (median and largest), in ms;
  back       stall case only: from the moment the sound server is continued to the first of two successive
             statistics lines whose ring figure is within 10 ms of the target (the ring mean when the line
             gives one, else the level); 1 s resolution, as the lines come once a second;
  spread     presentation: the standard deviation of the intervals between presentations and the longest;
  underruns  one-second windows with underrun frames, of all windows, and the underrun frames in them.

Conditions: "idle"; "loaded", with 2 x nproc busy processes at nice 10 that the bench starts before the program
and ends after it; "stall" (PulseAudio only), with the private sound server stopped with SIGSTOP for
--stall-seconds (default 2) from --stall-at seconds (default 12) after the start, then continued. The target is
the figure given or one device buffer, when that is larger.

Two workloads: a key probe, a 32 KiB cartridge made here that sounds a tone while A is held and is silent
otherwise, run by zanthor-interp with A pressed by an input script every two seconds, which gives every
figure, in every case; and the game (zanthor on the guest image, started and left in its first room, music
playing), idle at the default target only (--game-cases to change), which gives all but key. The probe answers
a press within microseconds of emulated time, so its latency is the front end's own (input poll to device).
Times come from a preloaded library (audio_probe_shim.c) that timestamps presentations, frame titles and audio
callbacks, and from the bench reading the program's standard output as it comes.

usage: audio_latency.py [--seconds N] [--display :93] [--drivers pulseaudio,dummy] [--targets 40,80,250]
                        [--conditions idle,loaded,stall] LABEL=BUILD_DIR ...
  BUILD_DIR holds bin/zanthor, bin/zanthor-interp and guest/guest.gb (a build tree), e.g.
  bench/sdl/audio_latency.py before=/tmp/build-main after=build
"""
import argparse
import array
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME_S = 70224 / 4194304
KEY_EVERY = 120        # frames between two presses of the probe's key
KEY_FRAMES = 20        # frames the key is held
LOUD = 4096            # a sample at least this loud is the probe's tone


def probe_rom():
    """The key probe: sound on, channel 2 at a 50 % duty with its DAC off; then forever: read A, and on a change
    trigger a 512 Hz tone at full volume (pressed) or switch the DAC off again (released)."""
    code = bytearray()
    labels, fixups = {}, []

    def emit(*b):
        code.extend(b)

    def jr(opcode, label):
        emit(opcode, 0)
        fixups.append((len(code) - 1, label))

    base = 0x150
    emit(0xF3)                                  # di
    for register, value in ((0x26, 0x80), (0x24, 0x77), (0x25, 0x22), (0x16, 0x80)):
        emit(0x3E, value, 0xE0, register)       # ld a,value / ldh (register),a: NR52, NR50, NR51, NR21
    emit(0xAF, 0xE0, 0x17)                      # xor a / ldh (NR22),a: DAC off
    emit(0x3E, 0x01, 0xE0, 0x80)                # ld a,1 / ldh ($80),a: A was up
    labels["loop"] = len(code)
    emit(0x3E, 0x10, 0xE0, 0x00)                # select the buttons in P1
    emit(0xF0, 0x00, 0xE6, 0x01, 0x47)          # ldh a,(P1) / and 1 / ld b,a: 0 while A is down
    emit(0xF0, 0x80, 0xB8)                      # ldh a,($80) / cp b
    jr(0x28, "loop")                            # jr z,loop: no change
    emit(0x78, 0xE0, 0x80, 0xB7)                # ld a,b / ldh ($80),a / or a
    jr(0x20, "release")                         # jr nz,release
    emit(0x3E, 0xF0, 0xE0, 0x17)                # NR22: volume 15, DAC on
    emit(0xAF, 0xE0, 0x18)                      # NR23: frequency low 0
    emit(0x3E, 0x87, 0xE0, 0x19)                # NR24: trigger, frequency high 7 (512 Hz)
    jr(0x18, "loop")
    labels["release"] = len(code)
    emit(0xAF, 0xE0, 0x17)                      # NR22: DAC off
    jr(0x18, "loop")
    for at, label in fixups:
        code[at] = (labels[label] - (at + 1)) & 0xFF

    rom = bytearray(32768)
    rom[0x100:0x104] = bytes((0x00, 0xC3, base & 0xFF, base >> 8))  # nop / jp $0150
    rom[0x134:0x13C] = b"KEYPROBE"
    check = 0
    for i in range(0x134, 0x14D):
        check = (check - rom[i] - 1) & 0xFF
    rom[0x14D] = check
    rom[base:base + len(code)] = code
    return bytes(rom)


class Xserver:
    def __init__(self, display):
        self.display = display
        number = display.lstrip(":").split(".")[0]
        self.socket = f"/tmp/.X11-unix/X{number}"
        if os.path.exists(self.socket):
            sys.exit(f"display {display} is in use; name a free one with --display")
        self.proc = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(self.socket):
                return
            time.sleep(0.05)
        sys.exit("Xvfb did not start")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class PulseNullSink:
    """A private daemon with one null sink, on its own socket and runtime folder; nothing of a running server is
    used or touched."""

    def __init__(self, scratch):
        self.dir = os.path.join(scratch, "pulse")
        os.makedirs(self.dir)
        self.server = "unix:" + os.path.join(self.dir, "native")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir, PULSE_RUNTIME_PATH=self.dir,
                   PULSE_STATE_PATH=self.dir)
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % os.path.join(self.dir, "native"),
             "--load=module-null-sink sink_name=bench_null"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "log.txt"), "w"))
        for _ in range(100):
            if subprocess.run(["pactl", "--server", self.server, "info"], capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        self.stop()
        sys.exit("PulseAudio did not start; see " + os.path.join(self.dir, "log.txt"))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def read_events(prefix):
    presents, titles, callbacks, opened = [], {}, [], (44100, 2048)
    with open(prefix + ".events") as f:
        for line in f:
            kind, *values = line.split()
            if kind == "present":
                presents.append(int(values[0]))
            elif kind == "title":
                titles[int(values[1])] = int(values[0])
            elif kind == "callback":
                callbacks.append((int(values[0]), int(values[1])))
            elif kind == "opened" and int(values[0]) > 0:
                opened = (int(values[0]), int(values[1]))
    sound = array.array("h")
    with open(prefix + ".raw", "rb") as f:
        sound.frombytes(f.read())
    if sys.byteorder != "little":
        sound.byteswap()
    return presents, titles, callbacks, sound, opened


BUFFER_RE = re.compile(r"samples \(([-\d.]+) ms\)")
UNDERRUNS_RE = re.compile(r"Underruns: (\d+)")
MEAN_RE = re.compile(r"ring mean ([-\d.]+) ms")


def audio_windows(lines):
    """(time ns, buffer ms, ring mean ms or None, underrun frames) of every --audio-stats line."""
    windows = []
    for ns, line in lines:
        if line.startswith("[AUDIO] Rate:"):
            mean = MEAN_RE.search(line)
            windows.append((ns, float(BUFFER_RE.search(line).group(1)), float(mean.group(1)) if mean else None,
                            int(UNDERRUNS_RE.search(line).group(1))))
    return windows


def key_latencies(titles, callbacks, sound, steady_ns):
    latencies = []
    offsets = [0]
    for _, frames in callbacks:
        offsets.append(offsets[-1] + frames)
    for frame in sorted(titles):
        if frame % KEY_EVERY or frame == 0 or titles[frame] < steady_ns:
            continue
        key_ns = titles[frame]  # the poll that handed over the press came just before this frame's title
        for i, (ns, frames) in enumerate(callbacks):
            if ns < key_ns:
                continue
            if ns > key_ns + 1.5e9:
                break
            if any(abs(v) >= LOUD for v in sound[offsets[i] * 2:(offsets[i] + frames) * 2]):
                latencies.append((ns - key_ns) / 1e6)
                break
    return latencies


class BusyLoad:
    """2 x nproc busy loops at nice 10, started here and ended here."""

    def __init__(self):
        self.procs = [subprocess.Popen(["nice", "-n", "10", "sh", "-c", "while :; do :; done"])
                      for _ in range(2 * (os.cpu_count() or 1))]

    def stop(self):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


def run_program(args, env, prefix, seconds, stall=None):
    """Runs the program; returns its standard output as (time ns, line) pairs, its standard error, and the time
    the sound server was continued (stall cases)."""
    env = dict(env, LD_PRELOAD=os.path.join(os.path.dirname(prefix), "audio_probe_shim.so"),
               AUDIO_PROBE_OUT=prefix, AUDIO_PROBE_SECONDS=str(int(seconds) + 30))
    err = open(prefix + ".stderr", "w+")
    proc = subprocess.Popen(args + ["--limit-frames", str(int(seconds / FRAME_S)), "--audio-stats"], env=env,
                            stdout=subprocess.PIPE, stderr=err, text=True)
    lines = []

    def read():
        for line in proc.stdout:
            lines.append((time.monotonic_ns(), line.rstrip("\n")))

    reader = threading.Thread(target=read)
    reader.start()
    continued = None
    try:
        if stall:
            server, at, length = stall
            time.sleep(at)
            if proc.poll() is None:
                os.kill(server.proc.pid, signal.SIGSTOP)
                try:
                    time.sleep(length)
                finally:
                    os.kill(server.proc.pid, signal.SIGCONT)
                continued = time.monotonic_ns()
        proc.wait(timeout=seconds * 3 + 60)
    except BaseException:
        proc.kill()
        proc.wait()
        raise
    finally:
        reader.join()
    err.seek(0)
    errors = err.read()
    err.close()
    with open(prefix + ".stdout", "w") as f:
        f.writelines(f"{ns} {line}\n" for ns, line in lines)
    if proc.returncode != 0:
        sys.exit(f"program failed ({proc.returncode}): {' '.join(args)}\n{errors[-2000:]}")
    return lines, errors, continued


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def figures(lines, prefix, steady_s, with_key, target_ms, continued):
    presents, titles, callbacks, sound, (rate, period) = read_events(prefix)
    start = presents[0]
    steady_ns = start + steady_s * 1e9
    target = max(target_ms, period * 1000.0 / rate)
    all_windows = audio_windows(lines)
    windows = [w for w in all_windows if w[0] >= steady_ns]
    ring = [ms for _, ms, _, _ in windows]
    steady = [p for p in presents if p >= steady_ns]
    intervals = [(b - a) / 1e6 for a, b in zip(steady, steady[1:])]
    row = {
        "target": f"{target:5.1f}",
        "ring": f"{statistics.median(ring):6.1f} {percentile(ring, 0.95):6.1f}" if ring else "     -      -",
        "spread": f"{statistics.pstdev(intervals):5.2f} {max(intervals):7.1f}" if intervals else "    -       -",
        "underruns": f"{sum(1 for w in windows if w[3])}/{len(windows)} ({sum(w[3] for w in windows)})",
        "key": "     -      -",
        "back": "    -",
    }
    if with_key:
        latencies = key_latencies(titles, callbacks, sound, steady_ns)
        if latencies:
            row["key"] = f"{statistics.median(latencies):6.1f} {max(latencies):6.1f}"
    if continued is not None:
        after = [w for w in all_windows if w[0] >= continued]
        near = [abs((mean if mean is not None else ms) - target) <= 10.0 for _, ms, mean, _ in after]
        row["back"] = "never"
        for i in range(len(after) - 1):
            if near[i] and near[i + 1]:
                row["back"] = f"{(after[i][0] - continued) / 1e9:5.1f}"
                break
    return row


def write_preferences(data_home, latency_ms):
    folder = os.path.join(data_home, "corvalis", "runtime")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "runtime_prefs.ini"), "w") as f:
        f.write(f"audio.latency_ms={latency_ms}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=30, help="length of each run (default 30)")
    parser.add_argument("--steady-from", type=float, default=3, help="start of the judged stretch (default 3 s)")
    parser.add_argument("--display", default=":93", help="display number for the private X server")
    parser.add_argument("--drivers", default="pulseaudio,dummy")
    parser.add_argument("--targets", default="40,80,250", help="target latencies in ms (default 40,80,250)")
    parser.add_argument("--conditions", default="idle,loaded,stall")
    parser.add_argument("--game-cases", default="idle:80", help="condition:target pairs of the game workload")
    parser.add_argument("--stall-at", type=float, default=12, help="seconds after the start (default 12)")
    parser.add_argument("--stall-seconds", type=float, default=2)
    parser.add_argument("--keep", action="store_true", help="keep the folder with every run's records")
    parser.add_argument("builds", nargs="+", metavar="LABEL=BUILD_DIR")
    o = parser.parse_args()
    builds = []
    for item in o.builds:
        label, _, folder = item.partition("=")
        if not folder:
            sys.exit(f"expected LABEL=BUILD_DIR, got {item}")
        for part in ("bin/zanthor", "bin/zanthor-interp", "guest/guest.gb"):
            if not os.path.exists(os.path.join(folder, part)):
                sys.exit(f"{folder} has no {part}")
        builds.append((label, os.path.abspath(folder)))
    drivers = o.drivers.split(",")
    targets = [int(t) for t in o.targets.split(",") if t]
    conditions = [c for c in o.conditions.split(",") if c]
    for c in conditions:
        if c not in ("idle", "loaded", "stall"):
            sys.exit(f"unknown condition {c}")
    game_cases = set()
    for item in o.game_cases.split(","):
        if item:
            condition, _, target = item.partition(":")
            game_cases.add((condition, int(target)))
    if not shutil.which("Xvfb"):
        sys.exit("Xvfb is not installed")
    if "pulseaudio" in drivers and not (shutil.which("pulseaudio") and shutil.which("pactl")):
        print("pulseaudio or pactl is not installed: the PulseAudio rows are left out", file=sys.stderr)
        drivers.remove("pulseaudio")

    scratch = tempfile.mkdtemp(prefix="audio-latency-")
    xserver = pulse = None
    try:
        cflags = subprocess.run(["pkg-config", "--cflags", "sdl2"], capture_output=True, text=True,
                                check=True).stdout.split()
        compiler = shutil.which("cc") or shutil.which("clang") or "gcc"
        subprocess.run([compiler, "-shared", "-fPIC", "-O2", *cflags, os.path.join(HERE, "audio_probe_shim.c"),
                        "-o", os.path.join(scratch, "audio_probe_shim.so"), "-ldl"], check=True)
        rom = os.path.join(scratch, "keyprobe.gb")
        with open(rom, "wb") as f:
            f.write(probe_rom())
        presses = ",".join(f"F{f - 1}:A:{KEY_FRAMES}" for f in range(KEY_EVERY, int(o.seconds / FRAME_S), KEY_EVERY))
        xserver = Xserver(o.display)
        if "pulseaudio" in drivers:
            pulse = PulseNullSink(scratch)

        print(f"{o.seconds:.0f} s runs, judged from {o.steady_from:.0f} s; ring in ms (median, 95th percentile); "
              f"key in ms (median, largest); back in s; spread in ms (standard deviation, longest interval); "
              f"load average (1 min) at the end of each run")
        print(f"{'driver':<11} {'build':<8} {'work':<5} {'case':<6} {'target':>6} {'ring':>13} {'key':>13} "
              f"{'back':>5}  {'spread':<13} {'underruns':<14} load")
        for driver in drivers:
            for condition in conditions:
                if condition == "stall" and driver != "pulseaudio":
                    continue
                for target in targets:
                    for label, folder in builds:
                        for workload in ("probe", "game"):
                            if workload == "game" and (condition, target) not in game_cases:
                                continue
                            name = f"{driver}-{label}-{workload}-{condition}-{target}"
                            work = os.path.join(scratch, name)
                            os.makedirs(work)
                            data_home = os.path.join(work, "data")
                            write_preferences(data_home, target)
                            env = dict(os.environ, DISPLAY=o.display, SDL_VIDEODRIVER="x11",
                                       SDL_AUDIODRIVER=driver, XDG_DATA_HOME=data_home)
                            env.pop("CORVALIS_BENCHMARK", None)
                            if driver == "pulseaudio":
                                env["PULSE_SERVER"] = pulse.server
                            if workload == "game":
                                args = [os.path.join(folder, "bin/zanthor"), "--rom",
                                        os.path.join(folder, "guest/guest.gb"), "--input", "F100:S:3,F250:S:3"]
                            else:
                                args = [os.path.join(folder, "bin/zanthor-interp"), "--rom", rom, "--input", presses]
                            prefix = os.path.join(scratch, name)
                            load = BusyLoad() if condition == "loaded" else None
                            try:
                                stall = (pulse, o.stall_at, o.stall_seconds) if condition == "stall" else None
                                lines, _, continued = run_program(args + ["--save-dir", work], env, prefix,
                                                                  o.seconds, stall)
                            finally:
                                if load:
                                    load.stop()
                            row = figures(lines, prefix, o.steady_from, workload == "probe", target, continued)
                            print(f"{driver:<11} {label:<8} {workload:<5} {condition:<6} {row['target']:>6} "
                                  f"{row['ring']:>13} {row['key']:>13} {row['back']:>5}  {row['spread']:<13} "
                                  f"{row['underruns']:<14} {os.getloadavg()[0]:.1f}", flush=True)
    finally:
        if pulse:
            pulse.stop()
        if xserver:
            xserver.stop()
        if o.keep:
            print(f"records kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
