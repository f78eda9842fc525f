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
  outputs PROGRAM                      at names outside the ANSI code page: a JSON dump and a screenshot whose
                                       writes fail are removed; the PPU trace path from the environment is used
                                       as given (a copy of PROGRAM with a legacy code page, see
                                       legacy_code_page)
  locks   PROGRAM HOLD PREFIX RUN      inside an X server, with HOLD holding a file open without sharing: a .sav
                                       held (or a folder) at start-up is a rejected load naming the real
                                       reason; held at exit, the save waits for it, and if it stays held the
                                       run's data is kept under a name the message gives; preferences held at
                                       start-up (PREFIX's own) are not written over by a later change
  close   HELPER INTERP GAME           inside an X server: each program, headless and with a window, gets its
                                       console closed as the system closes it (HELPER: console_close.cpp):
                                       with the save folder free, both save files are replaced, the state dump
                                       and save state written, and the process ends within the five seconds the
                                       system gives; with the folder's lock kept by another program, both
                                       records go aside under one stamp that the log names, in that time too.
                                       A shut-down's event ends a run the same way. INTERP, GAME: the .exe files
  replay  LINUX WINDOWS ROM RECORDING OUT FRAMES...
                                       the game's recording replayed by both programs, translated (the image's
                                       digest is the translator's): the JSON dump and the save-state file after
                                       each frame count are byte-identical; "end" is the recording's last frame
                                       (the END line of the scene list beside it), which the last count must be
  gui     RUN INTERP GAME LINUX ROM OUT
                                       inside an X server: with no --rom the ROM dialog opens (screenshot in
                                       OUT); cancelling it prints "No ROM file selected. Exiting." and gives 1;
                                       a file named in it is the one that runs, also in a Cyrillic folder with
                                       a legacy code page; a start-up failure of a run with a window (an empty
                                       ROM, picked or given) is also shown in a message box. The game's window
                                       shows the title screen, the same picture as one of the Linux program's
                                       frames (screenshots in OUT)
  RUN, in locks and gui: the helper (console_close.cpp) that starts the runs with a window and gives their
  status as the system gives it (see Started)

PROGRAM, WINDOWS: commands that start the Windows program (a launcher through Wine in a cross build).
"""
import filecmp
import os
import re
import resource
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


def battery_rom(path, title=b"STATETEST", marker=None):
    """MBC3 with clock, 32 KiB RAM and battery; loops for ever. With a marker, first writes it to A000h."""
    rom = bytearray(0x8000)
    rom[0x100:0x104] = b"\x00\xc3\x50\x01"  # nop; jp 0150
    code = b""
    if marker is not None:  # ld a,0Ah; ld (0000h),a (RAM on); xor a; ld (4000h),a (bank 0); ld a,N; ld (A000h),a
        code = b"\x3e\x0a\xea\x00\x00\xaf\xea\x00\x40\x3e" + bytes([marker]) + b"\xea\x00\xa0"
    code += b"\x18\xfe"  # jr -2
    rom[0x150:0x150 + len(code)] = code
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


class Started(subprocess.Popen):
    """A program started through the tests' helper (console_close.cpp, run), whose status is the one the system
    gives it, from the helper's status file: under Wine a program whose Unix side has not gone a second after its
    last thread is killed (a window's graphics teardown on a loaded machine takes that long), and its own status
    then reads -9. The helper hands a Ctrl+C on; killing it ends the program too."""

    def __init__(self, helper, args, **kwargs):
        fd, self.status_file = tempfile.mkstemp(prefix="zanthor_status_")
        os.close(fd)
        self.status_read = False
        super().__init__([helper, "run", windows_path(self.status_file), windows_path(exe_of(args[0]))] +
                         list(args[1:]), **kwargs)

    def own_status(self):
        if self.returncode is not None and not self.status_read:
            self.status_read = True
            text = read(self.status_file).strip()
            os.remove(self.status_file)
            if text.isdigit():  # else the helper itself failed, and said so
                if self.returncode != int(text):
                    print(f"note: the system gives status {text}, Wine's process {self.returncode}")
                self.returncode = int(text)
        return self.returncode

    def poll(self):
        super().poll()
        return self.own_status()

    def wait(self, timeout=None):
        super().wait(timeout)
        return self.own_status()


HELPER = None  # the helper's launcher, in the prefix of the programs of a group that starts them through it


def start(args, **kwargs):
    """A program with a window: through the helper when the group has one."""
    return Started(HELPER, args, **kwargs) if HELPER else subprocess.Popen(args, **kwargs)


def exe_of(program):
    """The .exe a launcher script names (or the program itself)."""
    if program.lower().endswith(".exe"):
        return program
    named = re.search(r'"([^"]+\.exe)"', read(program))
    return named.group(1) if named else program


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


# On a loaded machine Wine may take minutes to show a window or end a program, so a wait on a program lasts as
# long as the program runs. This bound is only the safety net against a hang.
HANG_SECONDS = 300


def wait_on(proc, condition, what, seconds=HANG_SECONDS, poke=None, every=2.0):
    """Polls `condition` until it gives a true value, which is returned, or until the program `proc` has ended
    (and the condition still does not hold) or `seconds` have passed; then says what was not seen and why, and
    gives the condition's last value. `poke`, when given, is called at once and again `every` seconds after it
    has returned (a key the program may not have taken yet)."""
    start = time.monotonic()
    poked = None
    while True:
        now = time.monotonic()
        if poke and (poked is None or now - poked >= every):
            poke()
            poked = now = time.monotonic()
        value = condition()
        if value:
            return value
        ended = proc.poll() is not None
        if ended or now - start >= seconds:
            value = condition()  # what the program did just before it ended
            if not value:
                print(f"wait: no {what} after {time.monotonic() - start:.0f} s: " +
                      (f"the program ended with status {proc.returncode}" if ended else "the program still runs"))
            return value
        time.sleep(0.2)


def legacy_code_page(program, tmp):
    """A copy of the program whose manifest does not ask for UTF-8 as the process code page, so that it runs as
    on Windows before 10 version 1903, which ignores that setting: narrow C library calls then meet the ANSI code
    page (1252 in Wine's prefix). PROGRAM is the program or a launcher script naming it."""
    exe = exe_of(program)
    launcher = None if program.lower().endswith(".exe") else read(program)
    data = read(exe, "rb")
    setting = re.search(rb"<activeCodePage[^>]*>UTF-8</activeCodePage>", data)
    check("legacy code page: the manifest's setting found", setting is not None, exe)
    if not setting:
        return program
    # The same length, so nothing else in the file moves: the element becomes a comment.
    data = data[:setting.start()] + b"<!--" + b" " * (len(setting.group(0)) - 7) + b"-->" + data[setting.end():]
    folder = os.path.join(tmp, "legacy")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(exe))
    with open(copy, "wb") as f:
        f.write(data)
    if launcher is None:
        return copy
    script = os.path.join(folder, "launcher")
    with open(script, "w") as f:
        f.write(launcher.replace(exe, copy))
    os.chmod(script, 0o755)
    return script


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
    # saves move between the systems; a title that is valid everywhere keeps its name. The game's own files,
    # there beside them, stay the game's: Windows ignores case, so "ZANTHOR" is mapped too.
    cases = [(b"Z:GAME", "Z_GAME"), (b"C:GAME", "C_GAME"), (b'WHY?*"<>|', "WHY______"), (b"CON", "_CON"),
             (b"nul.x", "_nul.x"), (b"COM1", "_COM1"), (b"LPT9", "_LPT9"), (b"AUX", "_AUX"),
             (b"CONIN$", "_CONIN$"), (b"conout$", "_conout$"), (b"CONSOLE", "CONSOLE"), (b"STATETEST", "STATETEST"),
             (b"A/B:C*?", "A_B_C__"), (b"a\\b", "a_b"), (b"ZANTHOR", "_ZANTHOR"), (b"Zanthor", "_Zanthor")]
    for index, (title, name) in enumerate(cases):
        saves = os.path.join(tmp, f"names{index}")
        os.mkdir(saves)
        games = {os.path.join(saves, "zanthor" + extension): b"the game's own" for extension in (".sav", ".rtc")}
        for path, data in games.items():
            with open(path, "wb") as f:
                f.write(data)
        rom = os.path.join(tmp, f"title{index}.gb")
        battery_rom(rom, title)
        args = [program, "--rom", rom, "--headless", "--no-audio", "--save-dir", saves, "--limit-frames", "5"]
        status, out, err = run(args)
        listing = sorted(os.listdir(saves))
        expected = sorted([name + ".rtc", name + ".sav", "zanthor.rtc", "zanthor.sav"])
        check(f"names: {title!r} saves as {name}", status == 0 and listing == expected and "Rejected" not in err
              and "could not" not in err and all(read(path, "rb") == data for path, data in games.items()),
              f"{status} {listing}\n{out}{err}")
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
    # A save folder that leaves no room for the save files' names is refused at start, not accepted with
    # nothing saved in it; one byte shorter is used.
    for extra, refused in ((1, True), (0, False)):
        deep = os.path.join(tmp, f"deep{extra}")
        windows_length = len(windows_path(deep))
        while windows_length + 51 < 438 + extra:
            deep = os.path.join(deep, "d" * 50)
            windows_length += 51
        deep = os.path.join(deep, "e" * (438 + extra - windows_length - 1))
        os.makedirs(deep)
        status, out, err = run([program, "--rom", rom, "--headless", "--no-audio", "--save-dir", deep,
                                "--limit-frames", "5"])
        if refused:
            check("names: a save folder too long for the names is refused", status == 1 and
                  "Invalid save directory: " in err and "leaves no room for the save files' names" in err and
                  not os.listdir(deep), f"{status} {len(windows_path(deep))}\n{out}{err}")
        else:
            check("names: the longest save folder is used", status == 0 and
                  sorted(os.listdir(deep)) == ["STATETEST.rtc", "STATETEST.sav"], f"{status}\n{out}{err}")


def outputs_group(program, tmp):
    # Names outside the ANSI code page meet the system through its wide calls: the PPU trace path from the
    # environment is used as given, and outputs whose writes fail are removed. A limit on the size of files the
    # run may write plays the full disk (Wine writes through the program's own process); the first run also makes
    # the prefix, which a limited run could not. With a legacy code page, where narrow calls garble such names.
    program = legacy_code_page(program, tmp)
    folder = os.path.join(tmp, "Ausgabe \u00e4 \u0418\u0433\u0440\u044b")
    os.mkdir(folder)
    rom = os.path.join(tmp, "battery.gb")
    battery_rom(rom)
    trace = os.path.join(folder, "tr\u00e4.log")
    env = dict(os.environ, DOVA_PPU_TRACE=trace, DOVA_PPU_TRACE_FRAMES="1")
    status, out, err = run([program, "--rom", rom, "--headless", "--no-audio", "--save-dir", folder,
                            "--limit-frames", "3"], env=env)
    check("outputs: the traced run ends with status 0", status == 0, f"{status}\n{out}{err}")
    check("outputs: the PPU trace is written under its name", os.path.exists(trace) and os.path.getsize(trace) > 0,
          f"{os.listdir(folder)}\n{err}")
    check("outputs: the trace run writes nothing else", sorted(os.listdir(folder)) ==
          sorted(["STATETEST.sav", "STATETEST.rtc", os.path.basename(trace)]), os.listdir(folder))
    empty(folder)

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead of ending the run

    rom = os.path.join(tmp, "plain.gb")
    rom_bytes = bytearray(read(os.path.join(tmp, "battery.gb"), "rb"))
    rom_bytes[0x147:0x14a] = b"\x00\x00\x00"  # no RAM, nothing saved: the run's only files are its outputs
    with open(rom, "wb") as f:
        f.write(rom_bytes)
    dump = os.path.join(folder, "\u00e9tat \u0436.json")  # some 26 KB
    prefix = os.path.join(folder, "\u00e9cran \u0436")  # 69 KB
    proc = subprocess.run([program, "--rom", rom, "--headless", "--no-audio", "--save-dir", folder, "--limit-frames",
                           "5", "--dump-state", dump, "--dump-frames", "2", "--screenshot-prefix", prefix],
                          capture_output=True, timeout=300, preexec_fn=small_files)
    text = (proc.stdout + proc.stderr).decode("utf-8", "replace")
    check("outputs: the failed dump ends the run with status 1", proc.returncode == 1 and
          "Failed to write state snapshot" in text, f"{proc.returncode}\n{text}")
    check("outputs: the failed screenshot is said", "[AUTO] Failed to write screenshot" in text, text)
    check("outputs: the failed dump and screenshot are removed", os.listdir(folder) == [], os.listdir(folder))


class Holder:
    """The test helper that holds a file open with no sharing (as a backup or sync tool may) until released."""

    def __init__(self, hold, path):
        """`path`: the file, or the helper's arguments as a list."""
        arguments = path if isinstance(path, list) else [path]
        self.proc = subprocess.Popen([hold] + arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.locked = self.proc.stdout.readline().strip() == b"locked"
        if not self.locked:
            self.release()
            check(f"locks: {path} held", False, self.proc.stderr.read().decode("utf-8", "replace"))

    def release(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(60)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


def prefs_path(prefix):
    """The prefix's runtime_prefs.ini (the user's AppData folder in it)."""
    users = os.path.join(prefix, "drive_c", "users")
    names = [n for n in os.listdir(users) if n != "Public"] if os.path.isdir(users) else []
    if len(names) != 1:
        return None
    return os.path.join(users, names[0], "AppData", "Roaming", "corvalis", "runtime", "runtime_prefs.ini")


def stop(proc, seconds=60):
    """Ctrl+C (Wine hands SIGINT to the console's handlers), then the status."""
    proc.send_signal(signal.SIGINT)
    try:
        return proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return "still running"


def empty(folder):
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def locks_group(program, hold, prefix, tmp):
    saves = os.path.join(tmp, "saves")
    os.mkdir(saves)
    rom = os.path.join(tmp, "marked.gb")
    battery_rom(rom, marker=0x5A)
    sav = os.path.join(saves, "STATETEST.sav")
    old = bytes(range(256)) * 128  # the player's battery RAM
    run_data = b"\x5a" + old[1:]  # what the run makes of it
    args = [program, "--rom", rom, "--headless", "--no-audio", "--save-dir", saves]

    # A .sav that cannot be opened at start-up is a rejected load that says its real reason (before, every one was
    # "Permission denied"), and is not written over.
    def held(path):
        return Holder(hold, path)

    def folder(path):
        os.remove(path)
        os.mkdir(path)

    cases = [("a .sav held by another program", held, "in use by another program"),
             ("a folder as the .sav", folder, "not a regular file")]
    for name, make, reason in cases:
        empty(saves)
        with open(sav, "wb") as f:
            f.write(old)
        holder = make(sav)
        status, out, err = run(args + ["--limit-frames", "5"])
        if holder:
            holder.release()
        line = [l for l in err.splitlines() if l.startswith("[DOVA] Rejected battery RAM")]
        # Kept aside, not in its place: status 1.
        check(f"locks: {name} is rejected as {reason}", status == 1 and len(line) == 1 and
              line[0].endswith(f"STATETEST.sav': cannot be read ({reason}); automatic persistence overwrite "
                               "suppressed"), f"{status}\n{out}{err}")
        if os.path.isfile(sav) and not os.path.islink(sav):
            check(f"locks: {name} is left as it was", read(sav, "rb") == old)
        kept = [n for n in os.listdir(saves) if n.startswith("STATETEST.sav.unsaved-")]
        said = re.search(r"\[DOVA\] This run's battery RAM kept as '[^']*(STATETEST\.sav\.unsaved-\d+)'; "
                         r"'[^']*STATETEST\.sav' was refused at start and is left as it is", err)
        check(f"locks: {name}: the run's data is kept where the message says", said and kept == [said.group(1)]
              and len(read(os.path.join(saves, kept[0]), "rb")) == 0x8000, f"{os.listdir(saves)}\n{err}")

    # Held at exit: the save waits for the holder, and when the file stays held the run's data is kept under a name
    # the message gives, status 1. Held for a moment only: the save goes on once it is let go.
    for stays in (True, False):
        name = "stays held" if stays else "held for a moment"
        empty(saves)
        with open(sav, "wb") as f:
            f.write(old)
        log = os.path.join(tmp, f"held_{stays}.log")
        proc = subprocess.Popen(args + ["--log-file", log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        loaded = wait_for(lambda: "Loaded battery RAM" in read(log), 60)
        check(f"locks: {name}: the run loads the .sav", loaded, read(log))
        holder = Holder(hold, sav)
        proc.send_signal(signal.SIGINT)
        if not stays:  # the stage stands beside the target while the replace is retried
            wait_for(lambda: os.path.exists(sav + ".tmp-v1") or proc.poll() is not None, 60)
            holder.release()
        try:
            status = proc.wait(60)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = "still running"
        holder.release()
        text = read(log)
        listing = sorted(os.listdir(saves))
        kept = [n for n in listing if n.startswith("STATETEST.sav.unsaved-")]
        kept_clock = [n for n in listing if n.startswith("STATETEST.rtc.unsaved-")]
        check(f"locks: {name}: status {int(stays)}", status == int(stays), f"{status}\n{text}")
        check(f"locks: {name}: no stage is left", not [n for n in listing if ".tmp" in n], listing)
        if stays:
            # The clock of the session is kept with its battery RAM, not saved over the stored one.
            said = re.search(r"RTC data transaction v1 left '[^']*STATETEST\.rtc' as it is, as this session's battery "
                             r"RAM was not saved with it; this run's data kept as '[^']*(STATETEST\.rtc\.unsaved-\d+)'",
                             text)
            check(f"locks: {name}: the clock is kept with the battery RAM", said and kept_clock == [said.group(1)]
                  and kept and kept[0].split(".unsaved-")[1] == kept_clock[0].split(".unsaved-")[1],
                  f"{listing}\n{text}")
            said = re.search(r"could not keep a copy of '[^']*STATETEST\.sav' until its pair is replaced: in use by "
                             r"another program; previous file retained, this run's data kept as "
                             r"'[^']*(STATETEST\.sav\.unsaved-\d+)'", text)
            check(f"locks: {name}: the message names the kept file", said and kept == [said.group(1)],
                  f"{listing}\n{text}")
            check(f"locks: {name}: the .sav is left as it was", read(sav, "rb") == old)
            check(f"locks: {name}: the run's data is kept", len(kept) == 1 and
                  read(os.path.join(saves, kept[0]), "rb") == run_data)
        else:
            check(f"locks: {name}: the retry replaces the .sav", read(sav, "rb") == run_data and not kept and
                  "Saved battery RAM for 'STATETEST'" in text and "Saved RTC data for 'STATETEST'" in text,
                  f"{listing}\n{text}")

    # Preferences held at start-up are ignored for the real reason and never written over by the defaults when a
    # setting changes later (M toggles the sound), once the file is free again; free, the change is kept.
    prefs = prefs_path(prefix)
    check("locks: the prefix's preferences folder found", prefs is not None, prefix)
    if not prefs:
        return
    os.makedirs(os.path.dirname(prefs), exist_ok=True)
    player = b"savestate.slot=3\n"
    with open(prefs, "wb") as f:
        f.write(player)
    window_args = [program, "--rom", rom, "--no-audio", "--save-dir", saves]
    for held_at_start in (False, True):
        name = "held at start-up" if held_at_start else "free"
        before = read(prefs, "rb")
        log = os.path.join(tmp, f"prefs_{held_at_start}.log")
        holder = Holder(hold, prefs) if held_at_start else None
        proc = start(window_args + ["--log-file", log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = find_window(GAME_WINDOW, proc=proc)
        if holder:
            holder.release()
        check(f"locks: prefs {name}: the window opens", window is not None, read(log))
        changed = (lambda: "could not be read at start-up" in read(log)) if held_at_start else \
            (lambda: read(prefs, "rb") != before)
        for attempt in range(5):  # keys reach the window once it has the focus
            if not window or changed():
                break
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "m")
            wait_for(changed, 5)
        status = stop(proc)
        text = read(log)
        check(f"locks: prefs {name}: the run ends with status 0", status == 0, f"{status}\n{text}")
        after = read(prefs, "rb")
        if held_at_start:
            check("locks: prefs held at start-up: ignored as in use", re.search(
                r"\[SDL\] Ignoring runtime prefs [^\n]*runtime_prefs\.ini: in use by another program; using the "
                r"defaults", text), text)
            check("locks: prefs held at start-up: the change is not kept, once said", text.count(
                "could not be read at start-up and are left as they are: this run's setting changes are not kept")
                == 1, text)
            check("locks: prefs held at start-up: the file is left as it was", after == before, after)
        else:
            check("locks: prefs free: the change is kept with the player's settings", b"audio.muted=1\n" in after
                  and b"savestate.slot=3\n" in after, after)


def recording_end(recording):
    """The recording's last frame: the END line of playthrough_scenes.txt beside it."""
    scenes = os.path.join(os.path.dirname(recording), "playthrough_scenes.txt")
    return next((int(line.split()[1]) for line in read(scenes).splitlines() if line.startswith("END ")), None)


def close_group(helper, interp, game, tmp):
    rom = os.path.join(tmp, "marked.gb")
    battery_rom(rom, marker=0x5A)
    old = bytes(range(256)) * 128  # the player's battery RAM
    run_data = b"\x5a" + old[1:]  # what the run makes of it
    # Each program's save files of an earlier run, so that a run has both to replace.
    stored = {}
    for index, exe in enumerate((interp, game)):
        saves = os.path.join(tmp, f"first{index}")
        os.mkdir(saves)
        status, out, err = run([helper, "send", "close", windows_path(exe), "--rom", rom, "--headless", "--no-audio",
                                "--save-dir", saves, "--limit-frames", "5"], input=b"")
        clock = read(os.path.join(saves, "STATETEST.rtc"), "rb")
        check(f"close: {os.path.basename(exe)} makes the first saves", len(clock) == 40, f"{status}\n{out}{err}")
        stored[exe] = clock
    cases = [(exe, mode, held, "close") for exe in (interp, game) for mode in ("headless", "window")
             for held in (False, True)] + [(interp, "headless", False, "shutdown")]
    for index, (exe, mode, held, event) in enumerate(cases):
        name = f"{os.path.basename(exe)} {mode}, the folder {'held' if held else 'free'}, {event}"
        saves = os.path.join(tmp, f"saves{index}")
        out = os.path.join(tmp, f"out{index}")
        os.mkdir(saves)
        os.mkdir(out)
        sav, rtc = os.path.join(saves, "STATETEST.sav"), os.path.join(saves, "STATETEST.rtc")
        with open(sav, "wb") as f:
            f.write(old)
        with open(rtc, "wb") as f:
            f.write(stored[exe])
        log = os.path.join(out, "run.log")
        args = [helper, "send", event, windows_path(exe), "--rom", rom, "--no-audio", "--save-dir", saves,
                "--log-file", log, "--dump-state", os.path.join(out, "end.json"), "--save-state-file",
                os.path.join(out, "end.state")] + (["--headless"] if mode == "headless" else [])
        holder = Holder(helper, ["hold", sav]) if held else None
        proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said = [proc.stdout.readline().decode().strip()]
        started = said[0] == "started" and wait_for(lambda: "Allocated" in read(log), 60)
        if started and mode == "window":
            started = find_window("^Corvalis$") is not None
        check(f"close: {name}: the run starts", started, f"{said}\n{read(log)}")
        time.sleep(0.5)
        try:
            proc.stdin.write(b"\n")  # the close
            proc.stdin.flush()
            stdout, stderr = proc.communicate(timeout=120)
        except (OSError, subprocess.TimeoutExpired):
            proc.kill()
            stdout, stderr = proc.communicate()
        if holder:
            holder.release()
        said += [line.strip() for line in stdout.decode("utf-8", "replace").splitlines()]
        text = read(log)
        ended = [re.match(r"ended (\d+) after (\d+) ms$", line) for line in said]
        ended = [m for m in ended if m]
        if ended:
            print(f"close: {name}: ended {ended[0].group(2)} ms after the event")
        # Kept aside, the records are not in their places: status 1.
        status = "1" if held else "0"
        check(f"close: {name}: the process ends within five seconds, status {status}", ended and
              int(ended[0].group(2)) < 5000 and ended[0].group(1) == status, f"{said}\n{text}")
        listing = sorted(os.listdir(saves))
        kept = [n for n in listing if ".unsaved-" in n]
        if held:
            stamps = {n.split(".unsaved-")[1] for n in kept}
            check(f"close: {name}: both records aside with one stamp", len(kept) == 2 and len(stamps) == 1 and
                  {n.split(".unsaved-")[0] for n in kept} == {"STATETEST.sav", "STATETEST.rtc"}, listing)
            for kind in kept:
                check(f"close: {name}: the log names {kind}", re.search(
                    r"this run's data kept as '[^']*" + re.escape(kind) + "'", text), text)
            check(f"close: {name}: the stored files are left as they were", read(sav, "rb") == old and
                  read(rtc, "rb") == stored[exe])
            kept_sav = [n for n in kept if n.startswith("STATETEST.sav.")]
            check(f"close: {name}: the battery RAM kept is the run's", kept_sav and
                  read(os.path.join(saves, kept_sav[0]), "rb") == run_data)
        else:
            check(f"close: {name}: both files replaced", not kept and read(sav, "rb") == run_data and
                  "Saved battery RAM for 'STATETEST'" in text and "Saved RTC data for 'STATETEST'" in text,
                  f"{listing}\n{text}")
        check(f"close: {name}: no stage is left", not [n for n in listing if ".tmp" in n], listing)
        check(f"close: {name}: the state dump and save state written", read(os.path.join(out, "end.json")).startswith(
            "{") and len(read(os.path.join(out, "end.state"), "rb")) > 0, os.listdir(out))


def replay_group(linux, windows, rom, recording, out, frame_counts):
    end = recording_end(recording)
    check("replay: the recording's scene list gives its end", end is not None)
    if end is None:
        return
    frame_counts = [end if n == "end" else int(n) for n in frame_counts]
    # A remade recording has another length: a count that stops short compares less than the whole play-through.
    check(f"replay: the last count is the recording's end ({end})", frame_counts[-1] == end, frame_counts)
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
    # --sync waits for the window to do what was asked, and a window that never does would hold the test.
    try:
        return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True,
                              timeout=HANG_SECONDS).stdout.split()
    except subprocess.TimeoutExpired:
        return []


# The game's window, also once its name counts the frames (from 60 on), which a wait on a loaded machine may
# only see later. A message box has the bare name.
GAME_WINDOW = "^Corvalis( - Frame [0-9]+)?$"


def find_window(name, seconds=HANG_SECONDS, proc=None):
    """The first window whose name matches `name`; with `proc`, waited for while that program runs."""
    if proc is None:
        found = []
        wait_for(lambda: found.extend(xdotool("search", "--name", name)) or found, seconds)
        return found[0] if found else None
    found = wait_on(proc, lambda: xdotool("search", "--name", name), f"window named {name}", seconds)
    return found[0] if found else None


def screenshot(window, path):
    subprocess.run(["import", "-window", window, path], check=True, timeout=HANG_SECONDS)


def dialog_group(program, tmp, out):
    os.makedirs(out, exist_ok=True)
    proc = start([program], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window = find_window("^Open$", proc=proc)
    check("dialog: opens with no --rom", window is not None,
          "windows: " + " | ".join(subprocess.run(["xdotool", "search", "--name", ".", "getwindowname", "%@"],
                                                  capture_output=True, text=True).stdout.splitlines()))
    if window:
        time.sleep(1.0)  # drawn
        screenshot("root", os.path.join(out, "rom_dialog.png"))
        # A dialog that is up may not take keys yet: Escape again until it has closed.
        wait_on(proc, lambda: not xdotool("search", "--name", "^Open$"), "end of the dialog after Escape",
                poke=lambda: xdotool("key", "--window", window, "Escape"), every=5.0)
    try:
        stdout, stderr = proc.communicate(timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
    err = stderr.decode("utf-8", "replace")
    check("dialog: cancelling gives status 1", proc.returncode == 1, proc.returncode)
    check("dialog: cancelling prints the message", "No ROM file selected. Exiting.\n" in err, err)

    # A name typed into the dialog is the ROM that runs (options without --rom open the dialog too), also in a
    # folder whose name is outside the ANSI code page (a user name in another script), with a legacy code page.
    cyrillic = os.path.join(tmp, "\u0418\u0433\u0440\u044b \u041a\u0438\u0440\u0438\u043b\u043b")
    for folder, title, picker in ((tmp, b"PICKED", program), (cyrillic, b"PICKEDCYR", legacy_code_page(program, tmp))):
        os.makedirs(folder, exist_ok=True)
        battery_rom(os.path.join(folder, "picked.gb"), title)
        saves = os.path.join(folder, "picked_saves")
        os.mkdir(saves)
        # Keys a loaded machine loses leave the dialog's "file not found" box, which then takes the later tries'
        # keys: a run whose dialog never took the name is started again.
        for _ in range(3):
            proc = start([picker, "--headless", "--no-audio", "--limit-frames", "10", "--save-dir", saves],
                         cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            status, text = pick_in_dialog(proc, windows_path(os.path.join(folder, "picked.gb")))
            if status == 0 or "Saved battery RAM" in text:
                break
        check(f"dialog: the chosen file runs ({title.decode()})", status == 0 and
              f"Saved battery RAM for '{title.decode()}'" in text, f"{status}\n{text}")

    # A start-up failure of a run with a window (an empty ROM picked in the dialog, or given) is also shown in a
    # message box, since a double click leaves no console to read it in; the status is the same once it is
    # closed. A headless run shows none.
    empty_rom = os.path.join(tmp, "empty.gb")
    open(empty_rom, "wb").close()
    line = f"ROM file is empty: {empty_rom}"
    # Wine's window trace gives the box's text: it is the static control made with the line as its name.
    traced = dict(os.environ, WINEDEBUG="-all,+win")
    for name, args in (("picked in the dialog", []), ("given", ["--rom", empty_rom])):
        output = open(os.path.join(tmp, "box_output.txt"), "w+b")  # the trace would fill a pipe nobody reads yet
        proc = start([program, "--no-audio"] + args, cwd=tmp, stdout=output, stderr=subprocess.STDOUT, env=traced)
        if not args:
            pick_in_dialog(proc, windows_path(empty_rom), wait=False)
        box = find_window("^Corvalis$", proc=proc)
        check(f"box: an empty ROM {name} shows a message box", box is not None)
        still_open = proc.poll() is None
        status, text, static = close_box(proc, box, output,
                                         os.path.join(out, f"startup_failure_{'dialog' if not args else 'rom'}.png"))
        printed = [l for l in text.splitlines() if l.startswith("ROM file is empty: ")]
        shown = printed and any('L"' + printed[0].replace("\\", "\\\\") + '\\n" L"Static"' in l for l in static)
        check(f"box: an empty ROM {name}: the box holds the line", shown, "\n".join(printed + static))
        check(f"box: an empty ROM {name}: the run waits for the box", box is None or still_open)
        check(f"box: an empty ROM {name}: status 1 and the line on standard error", status == 1 and
              len(printed) == 1 and printed[0].replace("\\", "/").replace("Z:", "") == line,
              f"{status}\n{printed}")
    status, text = finish(start([program, "--headless", "--rom", empty_rom], cwd=tmp, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE))
    check("box: a headless run shows none and ends with status 1", status == 1 and "ROM file is empty" in text,
          f"{status}\n{text}")

    # What the exit could not save, or kept elsewhere, reaches a user with no console too: a run with a window
    # whose .sav was refused at start (the wrong size) shows where its battery RAM went.
    saves = os.path.join(tmp, "box_saves")
    os.mkdir(saves)
    refused_rom = os.path.join(tmp, "refused.gb")
    battery_rom(refused_rom, b"REFUSED")
    with open(os.path.join(saves, "REFUSED.sav"), "wb") as f:
        f.write(b"short")
    output = open(os.path.join(tmp, "exit_box_output.txt"), "w+b")
    proc = start([program, "--no-audio", "--rom", refused_rom, "--save-dir", saves, "--limit-frames", "30"], cwd=tmp,
                 stdout=output, stderr=subprocess.STDOUT, env=traced)
    # The game's window closes before the exit saves; the box has the same name.
    box = None
    if find_window("^Corvalis$", proc=proc) and wait_on(proc, lambda: "kept as" in read(output.name),
                                                        "line naming the kept battery RAM"):
        box = find_window("^Corvalis$", proc=proc)
    still_open = proc.poll() is None
    status, text, static = close_box(proc, box, output, os.path.join(out, "exit_failure.png"))
    kept = [l for l in text.splitlines() if l.startswith("[DOVA] This run's battery RAM kept as")]
    shown = kept and any("Saving at exit:" in l and kept[0].replace("\\", "\\\\") in l for l in static)
    check("box: the exit's kept battery RAM is shown in a message box", shown and still_open, "\n".join(kept + static))
    check("box: the exit's box closed, status 1 (the battery RAM kept aside)", status == 1, status)


def close_box(proc, box, output, shot):
    """Screenshots a message box (when there is one) into `shot` and closes it, lets the program end, and gives its
    status, its output (with Wine's window trace, written to the file `output`) and the trace's static controls,
    whose names are the texts shown."""
    if box:
        time.sleep(1.0)  # drawn
        screenshot("root", shot)

        def press_return():  # the box's button takes Return once it has the focus
            # Looked up again each time: on a busy machine the first search may have met the game's window on its
            # way out, which has the same name.
            for window in xdotool("search", "--name", "^Corvalis$") or [box]:
                xdotool("windowfocus", "--sync", window)
                xdotool("key", "Return")

        wait_on(proc, lambda: proc.poll() is not None, "end of the program after Return in its box",
                poke=press_return, every=5.0)
    status, _ = finish(proc)
    output.seek(0)
    text = output.read().decode("utf-8", "replace")
    output.close()
    static = [l for l in text.splitlines() if "WIN_CreateWindowEx" in l and 'L"Static"' in l]
    return status, text, static


def finish(proc, seconds=HANG_SECONDS):
    """The status and output of a program left to end (killed after `seconds`)."""
    try:
        stdout, stderr = proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
    return proc.returncode, (stdout or b"").decode("utf-8", "replace") + (stderr or b"").decode("utf-8", "replace")


def windows_path(path):
    """A Linux path as Wine names it: the dialog may open in the folder of an earlier run, so names are whole."""
    return "Z:" + path.replace("/", "\\")


def pick_in_dialog(proc, name, wait=True):
    """Types a file name into the ROM dialog and takes it; with `wait`, the program's status and output."""
    window = find_window("^Open$", proc=proc)

    tries = []

    def type_name():
        current = (xdotool("search", "--name", "^Open$") or [None])[0]
        if current:
            # A name an earlier try lost characters of left the dialog's "File does not exist" box, which has the
            # focus: Return closes it.
            if tries and xdotool("getwindowfocus") != [current]:
                xdotool("key", "Return")
            tries.append(current)
            xdotool("windowfocus", "--sync", current)
            xdotool("key", "ctrl+a")  # what an earlier try typed is replaced
            # xdotool maps a character outside the keymap to a spare key only while it types it, and a busy
            # program that reads the key after the mapping is undone gets nothing: such characters are held for
            # a second (the X server repeats no key).
            for part in re.findall(r"[\x00-\x7f]+|[^\x00-\x7f]", name):
                xdotool("type", "--delay", "50" if part.isascii() else "4000", part)
            xdotool("key", "Return")

    # Keys reach the dialog once it has the focus, and a loaded machine takes them slowly: the name is typed
    # again while the dialog stays open. A dialog that took none of four tries is left to the caller, which may
    # start the run again: a name whose characters outside the keymap were lost comes out the same way again.
    closed = False
    if window:
        time.sleep(1.0)
        closed = wait_on(proc, lambda: not xdotool("search", "--name", "^Open$"), "end of the dialog after the name",
                         seconds=60, poke=type_name, every=15.0)
    if wait and window and not closed and proc.poll() is None:
        proc.kill()  # the dialog never took the name: nothing more to wait for
    return finish(proc) if wait else None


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
    proc = start([program, "--rom", rom, "--no-audio", "--save-dir", saves, "--limit-frames", "600"],
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window = find_window(GAME_WINDOW, proc=proc)
    check("window: opens", window is not None)
    matched = None
    # Into the title screen: the name says when 60 frames are shown.
    if window and wait_on(proc, lambda: re.fullmatch(r"Corvalis - Frame [0-9]+", " ".join(
            xdotool("getwindowname", window))), "frame count in the window's name"):
        shot = os.path.join(out, "title_window.png")
        # A capture may catch the window between two frames: a few tries, while the window is there.
        for attempt in range(5):
            if proc.poll() is not None:
                break
            try:
                screenshot(window, shot)
            except subprocess.CalledProcessError:  # the window closed at the frame limit meanwhile
                break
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
        proc.communicate(timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
    check("window: ends at its frame limit with status 0", proc.returncode == 0, proc.returncode)


def main():
    global HELPER
    group, args = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="zanthor_windows_") as tmp:
        tempfile.tempdir = tmp  # what the checks make for a moment goes with the rest
        if group == "quit":
            quit_group(args[0], tmp)
        elif group == "paths":
            paths_group(args[0], tmp)
        elif group == "names":
            names_group(args[0], tmp)
        elif group == "outputs":
            outputs_group(args[0], tmp)
        elif group == "locks":
            HELPER = args[3]
            locks_group(args[0], args[1], args[2], tmp)
        elif group == "close":
            close_group(args[0], args[1], args[2], tmp)
        elif group == "replay":
            replay_group(args[0], args[1], args[2], args[3], args[4], args[5:])
        elif group == "gui":
            HELPER = args[0]
            dialog_group(args[1], tmp, args[5])
            window_group(args[2], args[3], args[4], tmp, args[5])
        else:
            sys.exit(f"unknown group {group}")
    print(f"{group}: {len(failures)} failed" if failures else f"{group}: all passed")
    sys.exit(1 if failures else 0)


main()
