#!/usr/bin/python3
"""The Windows programs run as a user runs them (under Wine in a cross build), one group of checks per call.

  quit    PROGRAM                      Ctrl+C in a headless run ends it through the normal shut-down: battery
                                       RAM and the clock are saved, status 0
  names   PROGRAM                      cartridge titles Windows cannot take as file names (forbidden
                                       characters, device names) save and load under the names the Linux
                                       program gives them; a verbatim (\\?\) save folder is used as given
  paths   PROGRAM                      a ROM, save folder, state dump and log file in folders whose names are
                                       outside the ANSI code page: all open, saves load back and are replaced
                                       on the second run, and the log has LF line ends
  replay  LINUX WINDOWS ROM RECORDING OUT FRAMES...
                                       the game's recording replayed by both programs, translated (the image's
                                       digest is the translator's): the JSON dump and the save-state file after
                                       each frame count are byte-identical
  gui     INTERP GAME LINUX ROM OUT    inside an X server: with no --rom the ROM dialog opens (screenshot in
                                       OUT); cancelling it prints "No ROM file selected. Exiting." and gives 1;
                                       a file named in it is the one that runs. The game's window shows the
                                       title screen, the same picture as one of the Linux program's frames
                                       (screenshots in OUT)

PROGRAM, WINDOWS: commands that start the Windows program (a launcher through Wine in a cross build).
"""
import filecmp
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else ": " + str(detail)[-2000:]))
    if not condition:
        failures.append(name)


def battery_rom(path, title=b"STATETEST"):
    """MBC3 with clock, 32 KiB RAM and battery; loops for ever."""
    rom = bytearray(0x8000)
    rom[0x100:0x104] = b"\x00\xc3\x50\x01"  # nop; jp 0150
    rom[0x150:0x152] = b"\x18\xfe"  # jr -2
    rom[0x134:0x134 + len(title)] = title
    rom[0x147] = 0x10
    rom[0x149] = 0x03
    with open(path, "wb") as f:
        f.write(rom)


def run(args, timeout=300, **kwargs):
    # Output to files, and the end is the program's own, not that of its output: Wine's services, which a program
    # may start and which outlive it, could keep that open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(args, stdout=out, stderr=err, timeout=timeout, **kwargs).returncode
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "replace"))
    return status, texts[0], texts[1]


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return b"" if "b" in mode else ""


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def quit_group(program, tmp):
    rom = os.path.join(tmp, "battery.gb")
    battery_rom(rom)
    saves = os.path.join(tmp, "saves")
    os.mkdir(saves)
    log = os.path.join(saves, "run.log")  # written unbuffered
    proc = subprocess.Popen([program, "--rom", rom, "--headless", "--no-audio", "--save-dir", saves,
                             "--log-file", log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started = wait_for(lambda: "Allocated" in read(log), 60)
    check("quit: the run starts", started, read(log))
    time.sleep(0.5)
    proc.send_signal(signal.SIGINT)  # Wine hands it to the console's handlers as Ctrl+C
    try:
        status = proc.wait(60)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "still running"
    text = read(log)
    check("quit: Ctrl+C ends the run with status 0", status == 0, f"status {status}\n{text}")
    check("quit: battery RAM saved", "[DOVA] Saved battery RAM for 'STATETEST'" in text, text)
    check("quit: the clock saved", "[DOVA] Saved RTC data for 'STATETEST'" in text, text)
    check("quit: the files are whole", len(read(os.path.join(saves, "STATETEST.sav"), "rb")) == 0x8000
          and len(read(os.path.join(saves, "STATETEST.rtc"), "rb")) == 40)


def paths_group(program, tmp):
    games = os.path.join(tmp, "Spiele \u00fc\u00df \u65e5\u672c")
    saves = os.path.join(tmp, "sauvegardes \u00e9t\u00e9 \U0001f3ae")
    os.mkdir(games)
    os.mkdir(saves)
    rom = os.path.join(games, "\u30cd\u30b3 battery.gb")
    battery_rom(rom)
    dump = os.path.join(saves, "\u00e9tat.json")
    log = os.path.join(saves, "journal \u00fc.log")
    args = [program, "--rom", rom, "--headless", "--no-audio", "--save-dir", saves, "--limit-frames", "30",
            "--dump-state", dump, "--log-file", log]
    status, out, err = run(args)
    first = read(log)
    check("paths: the first run ends with status 0", status == 0, f"{status}\n{first}{out}{err}")
    check("paths: the log names the ROM's save", "[DOVA] Saved battery RAM for 'STATETEST'" in first, first)
    check("paths: saves in the non-ASCII folder", sorted(os.listdir(saves)) ==
          sorted(["STATETEST.sav", "STATETEST.rtc", os.path.basename(dump), os.path.basename(log)]),
          os.listdir(saves))
    check("paths: the state dump written", read(dump).startswith("{"), read(dump)[:200])
    check("paths: the log has LF line ends", b"\r\n" not in read(log, "rb") and b"\n" in read(log, "rb"))
    status, out, err = run(args)
    second = read(log)
    check("paths: the second run loads the saves", "[DOVA] Loaded battery RAM for 'STATETEST'" in second
          and "[DOVA] Loaded RTC data for 'STATETEST'" in second, second)
    check("paths: the second save replaces the first", status == 0 and
          "[DOVA] Saved battery RAM for 'STATETEST'" in second and "Failed" not in second, f"{status}\n{second}")
    check("paths: no stage is left", not [n for n in os.listdir(saves) if ".tmp" in n], os.listdir(saves))


def names_group(program, tmp):
    # Titles that Windows cannot take as they stand are mapped to the names the Linux program gives them, so
    # saves move between the systems; a title that is valid everywhere keeps its name.
    cases = [(b"Z:GAME", "Z_GAME"), (b"C:GAME", "C_GAME"), (b'WHY?*"<>|', "WHY______"), (b"CON", "_CON"),
             (b"nul.x", "_nul.x"), (b"COM1", "_COM1"), (b"LPT9", "_LPT9"), (b"AUX", "_AUX"),
             (b"CONSOLE", "CONSOLE"), (b"STATETEST", "STATETEST")]
    for index, (title, name) in enumerate(cases):
        saves = os.path.join(tmp, f"names{index}")
        os.mkdir(saves)
        rom = os.path.join(tmp, f"title{index}.gb")
        battery_rom(rom, title)
        args = [program, "--rom", rom, "--headless", "--no-audio", "--save-dir", saves, "--limit-frames", "5"]
        status, out, err = run(args)
        listing = sorted(os.listdir(saves))
        check(f"names: {title!r} saves as {name}", status == 0 and listing == [name + ".rtc", name + ".sav"]
              and "Rejected" not in err and "could not" not in err, f"{status} {listing}\n{out}{err}")
        status, out, err = run(args)
        check(f"names: {title!r} loads back", status == 0 and "Loaded battery RAM" in out, f"{status}\n{out}{err}")
    # A save folder in the verbatim form is taken as it stands, as a ROM path in that form is.
    saves = os.path.join(tmp, "verbatim")
    os.mkdir(saves)
    rom = os.path.join(tmp, "verbatim.gb")
    battery_rom(rom)
    verbatim = "\\\\?\\Z:" + saves.replace("/", "\\")
    status, out, err = run([program, "--rom", rom, "--headless", "--no-audio", "--save-dir", verbatim,
                            "--limit-frames", "5"])
    check("names: a verbatim save folder is used", status == 0 and "STATETEST.sav" in os.listdir(saves),
          f"{status} {os.listdir(saves)}\n{out}{err}")


def replay_group(linux, windows, rom, recording, out, frame_counts):
    text = read(recording).strip()
    os.makedirs(out, exist_ok=True)
    for frames in frame_counts:
        results = {}
        for name, program in (("linux", linux), ("windows", windows)):
            folder = os.path.join(out, f"{name}_{frames}")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            args = [program, "--rom", rom, "--headless", "--no-audio", "--save-dir", folder, "--limit-frames",
                    str(frames), "--input", text, "--dump-state", os.path.join(folder, "state.json"),
                    "--save-state-file", os.path.join(folder, "state.sav")]
            status, stdout, stderr = run(args, timeout=900)
            check(f"replay {frames}: the {name} program ends with status 0", status == 0,
                  f"{status}\n{stdout}{stderr}")
            # The translation is taken only when the image's SHA-256 digest is the translator's.
            check(f"replay {frames}: the {name} program runs translated", "wholly interpreted" not in stderr, stderr)
            results[name] = folder
        for file in ("state.json", "state.sav"):
            a, b = (os.path.join(results[n], file) for n in ("linux", "windows"))
            same = os.path.exists(a) and os.path.exists(b) and filecmp.cmp(a, b, shallow=False)
            check(f"replay {frames}: {file} byte-identical ({os.path.getsize(a) if os.path.exists(a) else 0} "
                  "bytes)", same, f"cmp {a} {b}")


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True).stdout.split()


def find_window(name, seconds=60):
    found = []
    wait_for(lambda: found.extend(xdotool("search", "--name", name)) or found, seconds)
    return found[0] if found else None


def screenshot(window, path):
    subprocess.run(["import", "-window", window, path], check=True, timeout=60)


def dialog_group(program, tmp, out):
    os.makedirs(out, exist_ok=True)
    proc = subprocess.Popen([program], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window = find_window("^Open$")
    check("dialog: opens with no --rom", window is not None,
          "windows: " + " | ".join(subprocess.run(["xdotool", "search", "--name", ".", "getwindowname", "%@"],
                                                  capture_output=True, text=True).stdout.splitlines()))
    if window:
        time.sleep(1.0)  # drawn
        screenshot("root", os.path.join(out, "rom_dialog.png"))
        xdotool("key", "--window", window, "Escape")
    try:
        stdout, stderr = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
    err = stderr.decode("utf-8", "replace")
    check("dialog: cancelling gives status 1", proc.returncode == 1, proc.returncode)
    check("dialog: cancelling prints the message", "No ROM file selected. Exiting.\n" in err, err)

    # A name typed into the dialog is the ROM that runs (options without --rom open the dialog too).
    battery_rom(os.path.join(tmp, "picked.gb"), b"PICKED")
    saves = os.path.join(tmp, "picked_saves")
    os.mkdir(saves)
    proc = subprocess.Popen([program, "--headless", "--no-audio", "--limit-frames", "10", "--save-dir", saves],
                            cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window = find_window("^Open$")
    # Keys reach the dialog once it has the focus; under load that takes a while, so until it closes.
    for attempt in range(5):
        if not window or proc.poll() is not None:
            break
        time.sleep(1.0)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "ctrl+a")  # what an earlier try typed is replaced
        xdotool("type", "--delay", "50", "picked.gb")
        xdotool("key", "Return")
        wait_for(lambda: proc.poll() is not None or not xdotool("search", "--name", "^Open$"), 5)
        window = (xdotool("search", "--name", "^Open$") or [None])[0]
    try:
        stdout, stderr = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
    text = stdout.decode("utf-8", "replace") + stderr.decode("utf-8", "replace")
    check("dialog: the chosen file runs", proc.returncode == 0 and "Saved battery RAM for 'PICKED'" in text,
          f"{proc.returncode}\n{text}")


def window_group(program, linux, rom, tmp, out):
    from PIL import Image  # Debian's python3-pil

    os.makedirs(out, exist_ok=True)
    # The Linux program's title-screen frames, as the reference pictures (the title is animated, so every frame;
    # a run dumps at most 100). From the title's first frames on: a busy machine runs the window behind time, so
    # 3 seconds in it may be only some 70 frames into the game; up to its frame limit of 600.
    reference = {}
    for first in range(20, 600, 100):
        frames = list(range(first, first + 100))
        prefix = os.path.join(tmp, f"linux{first}")
        status, stdout, stderr = run([linux, "--rom", rom, "--headless", "--no-audio", "--save-dir", tmp,
                                      "--limit-frames", str(first + 100), "--dump-frames",
                                      ",".join(map(str, frames)), "--screenshot-prefix", prefix])
        if status != 0:
            check("window: the Linux frames dumped", False, stdout + stderr)
        for frame in frames:
            path = f"{prefix}_{frame:05d}.ppm"
            if os.path.exists(path):
                reference[Image.open(path).convert("RGB").tobytes()] = frame
    check("window: the Linux frames dumped", len(reference) > 10, len(reference))

    saves = os.path.join(tmp, "window_saves")
    os.mkdir(saves)
    proc = subprocess.Popen([program, "--rom", rom, "--no-audio", "--save-dir", saves, "--limit-frames", "600"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window = find_window("^Corvalis$")
    check("window: opens", window is not None)
    matched = None
    if window:
        time.sleep(3.0)  # into the title screen at 59.7 frames a second
        shot = os.path.join(out, "title_window.png")
        # A capture may catch the window between two frames: a few tries.
        for attempt in range(5):
            screenshot(window, shot)
            picture = Image.open(shot).convert("RGB")
            scale = picture.width // 160
            if attempt == 0:
                check("window: 5 times the screen", (picture.width, picture.height) == (800, 720), picture.size)
            # The centre of every scaled pixel gives the 160x144 frame.
            small = Image.new("RGB", (160, 144))
            for y in range(144):
                for x in range(160):
                    small.putpixel((x, y), picture.getpixel((x * scale + scale // 2, y * scale + scale // 2)))
            small.save(os.path.join(out, "title_window_160x144.png"))
            matched = reference.get(small.tobytes())
            if matched is not None:
                Image.frombytes("RGB", (160, 144), small.tobytes()).save(os.path.join(out, "title_linux.png"))
                print(f"window: the picture is the Linux program's frame {matched}")
                break
            time.sleep(0.3)
    check("window: shows a title-screen frame of the Linux program", matched is not None,
          "no frame of 20-619 equals the window's picture")
    try:
        proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
    check("window: ends at its frame limit with status 0", proc.returncode == 0, proc.returncode)


def main():
    group, args = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="zanthor_windows_") as tmp:
        if group == "quit":
            quit_group(args[0], tmp)
        elif group == "paths":
            paths_group(args[0], tmp)
        elif group == "names":
            names_group(args[0], tmp)
        elif group == "replay":
            replay_group(args[0], args[1], args[2], args[3], args[4], [int(n) for n in args[5:]])
        elif group == "gui":
            dialog_group(args[0], tmp, args[4])
            window_group(args[1], args[2], args[3], tmp, args[4])
        else:
            sys.exit(f"unknown group {group}")
    print(f"{group}: {len(failures)} failed" if failures else f"{group}: all passed")
    sys.exit(1 if failures else 0)


main()
