#!/usr/bin/python3
"""The host program as a real process: every start-up failure line with status 1, the run modes and limits, the
JSON state dump, frame dumps with their hash lines, data mods, scripted input and input recording, the ROM picker
and log redirection. Fixture ROMs are built here from a few hand-assembled instructions.

usage: host_process_test.py PROGRAM [unittest arguments]
"""
import json
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None

# The joypad fixture: LCD on, then forever select the buttons in P1 and copy their active-low nibble into BGP, so
# the background colour of every frame shows which of A and B are held.
JOYPAD_LOOP = bytes([
    0x3E, 0x91, 0xE0, 0x40,  # ld a,91h / ldh (LCDC),a
    0x3E, 0x10, 0xE0, 0x00,  # loop: ld a,10h / ldh (P1),a
    0xF0, 0x00, 0xE6, 0x0F,  # ldh a,(P1) / and 0Fh
    0xE0, 0x47, 0x18, 0xF4,  # ldh (BGP),a / jr loop
])
# The joypad log: at the start of every vertical blank, store the d-pad (high nibble) and the buttons (low nibble)
# as read, then IF, at C000 on; then clear IF and select both groups, so that a new press of any line raises IF.
JOYPAD_LOG = bytes([
    0x3E, 0x91, 0xE0, 0x40,  # ld a,91h / ldh (LCDC),a
    0x21, 0x00, 0xC0,        # ld hl,C000h
    0xF0, 0x44, 0xFE, 0x90,  # blank: ldh a,(LY) / cp 90h
    0x20, 0xFA,              # jr nz,blank
    0x3E, 0x20, 0xE0, 0x00,  # ld a,20h / ldh (P1),a: the d-pad
    0xF0, 0x00, 0xE6, 0x0F,  # ldh a,(P1) / and 0Fh
    0xCB, 0x37, 0x47,        # swap a / ld b,a
    0x3E, 0x10, 0xE0, 0x00,  # ld a,10h / ldh (P1),a: the buttons
    0xF0, 0x00, 0xE6, 0x0F,  # ldh a,(P1) / and 0Fh
    0xB0, 0x22,              # or b / ld (hl+),a
    0xF0, 0x0F, 0x22,        # ldh a,(IF) / ld (hl+),a
    0xAF, 0xE0, 0x0F,        # xor a / ldh (IF),a
    0xE0, 0x00,              # ldh (P1),a
    0xF0, 0x44, 0xFE, 0x90,  # drawn: ldh a,(LY) / cp 90h
    0x28, 0xFA,              # jr z,drawn
    0x18, 0xD5,              # jr blank
])
SPIN = bytes([0x18, 0xFE])  # jr -2


def build_rom(code=SPIN, cgb_flag=0x00, cart_type=0x00, ram_size=0x00, size=0x8000):
    rom = bytearray(size)
    if size >= 0x150:
        rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])  # nop / jp 0150h
        rom[0x134:0x13C] = b"FIXTURE\0"
        rom[0x143] = cgb_flag
        rom[0x147] = cart_type
        rom[0x149] = ram_size
        rom[0x150:0x150 + len(code)] = code
    return bytes(rom)


def frame_hash(ppm_pixels):
    value = 0
    for i in range(0, len(ppm_pixels), 3):
        pixel = 0xFF000000 | ppm_pixels[i] << 16 | ppm_pixels[i + 1] << 8 | ppm_pixels[i + 2]
        value = ((value * 33) ^ pixel) & 0xFFFFFFFF
    return value


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    header = b"P6\n160 144\n255\n"
    assert data.startswith(header), path
    pixels = data[len(header):]
    assert len(pixels) == 160 * 144 * 3, path
    return pixels


class HostCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="hosttest")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env["XDG_DATA_HOME"] = os.path.join(self.tmp, "xdg")
        self.env["SDL_AUDIODRIVER"] = "dummy"

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_program(self, args, env=None, preexec=None, timeout=120):
        run = subprocess.run([PROGRAM] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=env or self.env, preexec_fn=preexec, timeout=timeout)
        return run.returncode, run.stdout.decode("latin-1"), run.stderr.decode("latin-1")

    def headless(self, rom, *extra):
        return ["--rom", rom, "--headless", "--save-dir", self.tmp] + list(extra)


class StartupFailures(HostCase):
    def test_each_failure_prints_its_line_and_exits_1(self):
        rom = self.write("plain.gb", build_rom())
        cgb_only = self.write("cgbonly.gb", build_rom(cgb_flag=0xC0))
        empty = self.write("empty.gb", b"")
        bad_mod = self.write("bad.mod", b"NOTAMOD!" + bytes(84))
        missing = self.path("missing")
        not_a_dir = self.write("file.txt", b"x")
        cases = [
            (["--log-file", missing + "/x.log", "--rom", rom],
             f"Failed to open log file '{missing}/x.log' for stdout redirection: No such file or directory"),
            (["--input", "10:A:0", "--rom", rom], "Invalid input script"),
            (["--rtc-unix-time", "12abc", "--rom", rom], "Invalid RTC Unix time: 12abc"),
            (["--rtc-unix-time", "", "--rom", rom], "Invalid RTC Unix time: "),
            (["--rtc-unix-time", "-1", "--rom", rom], "Invalid RTC Unix time: -1"),
            (["--rtc-unix-time", "99999999999999999999", "--rom", rom],
             "Invalid RTC Unix time: 99999999999999999999"),
            (["--native-presentation", "fancy", "--rom", rom],
             "Unknown native presentation 'fancy' (expected native or original)"),
            (["--save-dir", missing, "--rom", rom], f"Invalid save directory: {missing}"),
            (["--save-dir", not_a_dir, "--rom", rom], f"Invalid save directory: {not_a_dir}"),
            (["--headless"], "No ROM file selected. Exiting."),
            (["--headless", "--rom"], "No ROM file selected. Exiting."),
            (["--rom", missing], f"Failed to open ROM file: {missing}: No such file or directory"),
            (["--rom", self.tmp], f"Failed to open ROM file: {self.tmp}: not a regular file"),
            (["--rom", empty], f"ROM file is empty: {empty}"),
            (["--rom", cgb_only, "--model", "dmg"], "CGB-only ROMs cannot run with --model dmg"),
            (["--rom", rom, "--model", "gbc"], "Unknown model 'gbc' (expected auto, dmg, or cgb)"),
            (["--rom", rom, "--differential", "--load-state-file", missing],
             "--load-state-file is for normal execution; use --differential-state in differential mode"),
            (["--rom", rom, "--differential", "10", "--data-mod", bad_mod],
             "Data-mod activation failed: generated=invalid artifact interpreted=invalid artifact"),
            (self.headless(rom, "--data-mod", bad_mod), "Data-mod activation failed: invalid artifact"),
            (self.headless(rom, "--data-mod", missing),
             "Data-mod activation failed: I/O error ('%s': No such file or directory)" % missing),
            (["--rom", rom, "--differential", "10", "--differential-state", missing],
             f"Failed to load differential state: {missing}"),
            (self.headless(rom, "--load-state-file", missing), "Failed to load execution state"),
        ]
        # A regular file whose reported size is larger than what reading it gives.
        for candidate in ("/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"):
            try:
                info = os.stat(candidate)
                with open(candidate, "rb") as f:
                    short = len(f.read()) < info.st_size
            except OSError:
                continue
            if stat.S_ISREG(info.st_mode) and short:
                cases.append((["--rom", candidate], "Failed to read ROM file: shorter than its size"))
                break
        for args, line in cases:
            with self.subTest(args=args):
                status, out, err = self.run_program(args)
                self.assertEqual(status, 1, err)
                self.assertIn(line + "\n", err if not line.startswith("Failed to open log") else err)
                self.assertIn(line, err.splitlines())

    def test_outputs_that_are_fifos_never_stop_the_run(self):
        # A FIFO nobody reads, given as an output, fails at once instead of waiting for a reader; battery RAM and
        # the clock are saved before any dump is written; a FIFO is never replaced by a file.
        rom = self.write("battery.gb", build_rom(cart_type=0x10, ram_size=0x02))  # MBC3, clock, battery
        cases = [
            ("--log-file", 1, "Failed to open log file '{fifo}' for stdout redirection: No such device or address"),
            ("--dump-state", 1, "Failed to write state snapshot: {fifo}: No such device or address"),
            ("--save-state-file", 1, "[DOVA] Savestate target '{fifo}' is not a regular file; left as it is"),
            ("--record-input", 0, "[AUTO] Failed to open input record file '{fifo}': No such device or address"),
            ("--trace-entries", 0, "[DOVA] Failed to open trace file '{fifo}': No such device or address"),
            ("--screenshot-prefix", 1, "[AUTO] Failed to write screenshot: {fifo}: No such device or address"),
        ]
        for option, status_wanted, line in cases:
            with self.subTest(option=option):
                saves = self.path("saves" + option)
                os.makedirs(saves)
                fifo = os.path.join(saves, "out")
                os.mkfifo(fifo)
                value = fifo
                if option == "--screenshot-prefix":
                    os.rename(fifo, fifo + "_00001.ppm")
                    fifo += "_00001.ppm"
                args = ["--rom", rom, "--headless", "--save-dir", saves, "--limit-frames", "2", option, value]
                if option == "--screenshot-prefix":
                    args += ["--dump-frames", "1"]
                status, out, err = self.run_program(args, timeout=60)
                self.assertEqual(status, status_wanted, err)
                if line:
                    self.assertIn(line.format(fifo=fifo), out + err)
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                if option != "--log-file":
                    self.assertEqual(os.path.getsize(os.path.join(saves, "FIXTURE.sav")), 0x2000)
                    self.assertEqual(os.path.getsize(os.path.join(saves, "FIXTURE.rtc")), 40)
                    self.assertIn("[DOVA] Saved RTC data for 'FIXTURE'", out)

    def test_fifos_and_devices_are_refused_without_waiting(self):
        # A FIFO's open waits for a writer and a device never ends: neither may stall start-up.
        rom = self.write("plain.gb", build_rom())
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        cases = [
            (["--rom", fifo], f"Failed to open ROM file: {fifo}: not a regular file"),
            (["--rom", "/dev/zero"], "Failed to open ROM file: /dev/zero: not a regular file"),
            (self.headless(rom, "--load-state-file", fifo), "Failed to load execution state"),
            (self.headless(rom, "--data-mod", fifo),
             "Data-mod activation failed: I/O error ('%s': not a regular file)" % fifo),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                status, _, err = self.run_program(args, timeout=30)
                self.assertEqual(status, 1, err)
                self.assertIn(line, err.splitlines())
        # In place of the preferences: the run goes on with the defaults.
        prefs = os.path.join(self.env["XDG_DATA_HOME"], "corvalis", "runtime", "runtime_prefs.ini")
        os.makedirs(os.path.dirname(prefs), exist_ok=True)
        if os.path.lexists(prefs):
            os.remove(prefs)
        os.mkfifo(prefs)
        status, _, err = self.run_program(self.headless(rom, "--limit-frames", "1"), timeout=30)
        self.assertEqual(status, 0, err)
        self.assertIn(f"[SDL] Ignoring runtime prefs {prefs}: not a regular file; using the defaults", err.splitlines())

    def test_an_image_larger_than_any_cartridge_is_refused_unread(self):
        # The bank controllers address 8 MiB at most. A larger file is refused before it is read: under a 256 MiB
        # address-space limit a 3 GiB file (sparse: nothing is written) could not be read whole anyway.
        limit = 256 << 20

        def cap_memory():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        env = dict(self.env)
        env["ASAN_OPTIONS"] = "allocator_may_return_null=1"
        for size, status_wanted in ((3 << 30, 1), ((8 << 20) + 1, 1), (8 << 20, 0)):
            with self.subTest(size=size):
                rom = self.path(f"size{size}.gb")
                with open(rom, "wb") as f:
                    f.write(build_rom())
                    f.truncate(size)
                status, _, err = self.run_program(self.headless(rom, "--limit-frames", "1"), env=env,
                                                  preexec=cap_memory, timeout=60)
                if status != status_wanted and "Sanitizer" in err:
                    self.skipTest("a sanitizer runtime cannot start under an address-space limit")
                self.assertEqual(status, status_wanted, err)
                line = f"ROM file is larger than 8388608 bytes, the largest cartridge: {rom}"
                if status_wanted:
                    self.assertIn(line, err.splitlines())
                else:
                    self.assertNotIn(line, err)

    def test_option_error_stops_before_the_rom_is_read(self):
        status, _, err = self.run_program(["--input", "bad", "--rom", self.path("missing")])
        self.assertEqual(status, 1)
        self.assertIn("[AUTO] Invalid input token 'bad'", err.splitlines())
        self.assertNotIn("Failed to open ROM file", err)


class RomPicker(HostCase):
    def fake_zenity(self, body):
        bin_dir = self.path("bin")
        os.makedirs(bin_dir, exist_ok=True)
        script = os.path.join(bin_dir, "zenity")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(script, 0o755)
        env = dict(self.env)
        env["PATH"] = bin_dir + ":" + env.get("PATH", "")
        env["DISPLAY"] = ":99"
        return env

    def test_choice_cancel_and_no_display(self):
        rom = self.write("picked.gb", build_rom())
        args = ["--headless", "--limit-frames", "1", "--save-dir", self.tmp]
        # The filters reach zenity as separate arguments; the chosen file is run.
        env = self.fake_zenity(f'echo "$@" > "{self.tmp}/args"; echo "{rom}"')
        status, out, err = self.run_program(args, env=env)
        self.assertEqual(status, 0, err)
        with open(self.path("args")) as f:
            passed = f.read()
        self.assertIn("--file-selection", passed)
        self.assertIn("--file-filter=Game Boy ROMs | *.gb *.gbc *.sgb", passed)
        self.assertIn("--file-filter=All Files | *", passed)
        for body in ("exit 1", f'echo "{self.tmp}"', 'echo "/nonexistent.gb"'):
            with self.subTest(zenity=body):
                status, _, err = self.run_program(args, env=self.fake_zenity(body))
                self.assertEqual(status, 1)
                self.assertIn("No ROM file selected. Exiting.", err.splitlines())
        # Without a display zenity is never started.
        env = self.fake_zenity(f'touch "{self.tmp}/started"; echo "{rom}"')
        env.pop("DISPLAY")
        status, _, err = self.run_program(args, env=env)
        self.assertEqual(status, 1)
        self.assertFalse(os.path.exists(self.path("started")))


class RunModes(HostCase):
    def test_instruction_limit_ends_with_status_0(self):
        rom = self.write("spin.gb", build_rom(cart_type=0x03, ram_size=0x02))
        status, out, err = self.run_program(self.headless(rom, "--limit", "5000", "--dump-state",
                                                          self.path("never.json")))
        self.assertEqual(status, 0, err)
        self.assertIn("Instruction limit: 5000", out)
        self.assertIn("Instruction limit reached (5000)", out)
        # The process ends inside the runtime: no dump and no battery file.
        self.assertFalse(os.path.exists(self.path("never.json")))
        self.assertFalse(any(name.endswith(".sav") for name in os.listdir(self.tmp)))

    def test_benchmark_runs_n_frames_and_reports_counters(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        state = self.path("bench.json")
        status, out, err = self.run_program(["--rom", rom, "--benchmark", "--limit-frames", "25",
                                             "--report-performance-counters", "--dump-state", state,
                                             "--save-dir", self.tmp])
        self.assertEqual(status, 0, err)
        self.assertIn("[LIMIT] Reached frame limit 25", err.splitlines())
        self.assertTrue(any(line.startswith("[PERF-COUNTERS]") for line in err.splitlines()), err)
        with open(state) as f:
            # The frame the machine was in at the reset is cut short by the LCD start, so the machine's own
            # count may be one below the frames the loop ran.
            self.assertIn(json.load(f)["completed_frames"], (24, 25))

    def test_slow_frame_lines_and_frame_limit(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        status, _, err = self.run_program(self.headless(rom, "--limit-frames", "3", "--log-slow-frames",
                                                        "0.000001"))
        self.assertEqual(status, 0, err)
        lines = [line for line in err.splitlines() if line.startswith(("[FRAME]", "[LIMIT]"))]
        self.assertEqual([line.split()[1] for line in lines[:3]], ["#1", "#2", "#3"])
        self.assertEqual(lines[3], "[LIMIT] Reached frame limit 3")

    def test_failed_final_writes_give_status_1(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        missing = self.path("missing")
        for extra, line in ((["--dump-state", missing + "/s.json"], f"Failed to write state snapshot: {missing}/s.json: No such file or directory"),
                            (["--save-state-file", missing + "/s.st"], f"Failed to write savestate: {missing}/s.st")):
            for mode in (["--headless"], ["--benchmark"]):
                with self.subTest(extra=extra, mode=mode):
                    status, _, err = self.run_program(["--rom", rom, "--limit-frames", "2", "--save-dir", self.tmp]
                                                      + mode + extra)
                    self.assertEqual(status, 1)
                    self.assertIn(line, err.splitlines())

    def test_model_choice_from_header_and_option(self):
        # A = 01h after the DMG boot, 11h after the CGB boot; E = 08h only in CGB compatibility mode.
        cases = [(0x00, "auto", 0x01, None), (0x80, "auto", 0x11, 0x56), (0xC0, "auto", 0x11, 0x56),
                 (0x00, "cgb", 0x11, 0x08), (0x80, "cgb", 0x11, 0x56), (0x80, "dmg", 0x01, None)]
        for flag, model, a, e in cases:
            with self.subTest(flag=flag, model=model):
                rom = self.write("m.gb", build_rom(cgb_flag=flag))
                state = self.path("m.json")
                status, _, err = self.run_program(self.headless(rom, "--model", model, "--limit", "1",
                                                                "--dump-state", state))
                status, _, err = self.run_program(["--rom", rom, "--model", model, "--benchmark",
                                                   "--limit-frames", "1", "--dump-state", state])
                self.assertEqual(status, 0, err)
                with open(state) as f:
                    dump = json.load(f)
                self.assertEqual(dump["a"], a)
                if e is not None:
                    self.assertEqual(dump["e"], e)
        # A ROM too short for a header byte 0143 always runs as DMG.
        rom = self.write("short.gb", build_rom(size=323))
        status, _, err = self.run_program(["--rom", rom, "--benchmark", "--limit", "3", "--dump-state",
                                           self.path("x.json")])
        self.assertEqual(status, 0, err)

    def test_log_redirection_uses_the_last_log_file(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        first, second = self.path("first.log"), self.path("second.log")
        status, out, err = self.run_program(["--log-file", first, "--log-file", second] +
                                            self.headless(rom, "--limit-frames", "1"))
        self.assertEqual(status, 0)
        self.assertEqual(out + err, "")
        self.assertFalse(os.path.exists(first))
        with open(second) as f:
            text = f.read()
        self.assertTrue(text.startswith(f"[LOG] Redirecting runtime output to {second}\n"), text)
        self.assertIn("Frame limit: 1", text)                    # standard output
        self.assertIn("[LIMIT] Reached frame limit 1", text)     # standard error, same file
        status, out, err = self.run_program(["--log-file", ""] + self.headless(rom, "--limit-frames", "1"))
        self.assertIn("Frame limit: 1", out)


class Dumps(HostCase):
    def test_state_json_is_valid_and_complete(self):
        rom = self.write("ram.gb", build_rom(JOYPAD_LOOP, cart_type=0x03, ram_size=0x02))
        state = self.path("state.json")
        status, _, err = self.run_program(self.headless(rom, "--limit-frames", "2", "--dump-state", state))
        self.assertEqual(status, 0, err)
        with open(state) as f:
            text = f.read()
        dump = json.loads(text)
        keys = ["a", "f", "b", "c", "d", "e", "h", "l", "sp", "pc", "cycles", "total_cycles", "completed_frames",
                "ly", "ppu_mode", "rtc", "hram_ff80_ff90", "hram_ff80_fffe", "wram_bank_0_c000_cfff",
                "wram_bank_1_d000_dfff", "eram_a000_a0ff", "host_configuration", "semantic_transaction",
                "dispatch_fallbacks"]
        self.assertEqual(list(dump), keys)
        self.assertEqual(list(dump["rtc"]), ["seconds", "minutes", "hours", "day_low", "day_high",
                                             "cycle_remainder", "active"])
        self.assertEqual((len(dump["hram_ff80_ff90"]), len(dump["hram_ff80_fffe"])), (17, 127))
        self.assertEqual(len(dump["wram_bank_0_c000_cfff"]), 4096)
        self.assertEqual(len(dump["wram_bank_1_d000_dfff"]), 4096)
        self.assertEqual(len(dump["eram_a000_a0ff"]), 256)
        self.assertEqual(dump["host_configuration"], {"present": False, "applied": False, "enabled": False,
                                                      "policy_id": "", "sha256": ""})
        self.assertEqual(dump["semantic_transaction"], {"sequence": 0, "outcome": "none", "dirty_ranges": []})
        self.assertIn(dump["completed_frames"], (1, 2))
        self.assertTrue(text.startswith('{\n  "a": ') and text.endswith('\n}\n'))
        # Without cartridge RAM the array is empty.
        rom = self.write("noram.gb", build_rom(JOYPAD_LOOP))
        self.run_program(self.headless(rom, "--limit-frames", "1", "--dump-state", state))
        with open(state) as f:
            self.assertIn('"eram_a000_a0ff": [],', f.read())

    def test_frame_dumps_match_their_hash_lines(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        prefix = self.path("shot")
        status, out, err = self.run_program(self.headless(rom, "--limit-frames", "4", "--dump-frames", "1,3",
                                                          "--screenshot-prefix", prefix))
        self.assertEqual(status, 0, err)
        hashes = {int(line.split()[2]): line.split()[4] for line in out.splitlines()
                  if line.startswith("[AUTO] Frame ")}
        self.assertEqual(sorted(hashes), [1, 3])
        for number in (1, 3):
            path = f"{prefix}_{number:05d}.ppm"
            self.assertIn(f"[AUTO] Saved screenshot: {path}", out.splitlines())
            self.assertEqual(f"{frame_hash(read_ppm(path)):08X}", hashes[number])
        self.assertFalse(os.path.exists(f"{prefix}_00002.ppm"))

    def test_an_image_that_cannot_be_written_fails_the_run(self):
        # Each image is tried; each failure names its file and reason, and the run ends with status 1.
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        not_a_dir = self.write("file.txt", b"x")
        full = self.path("full")
        os.makedirs(full)
        have_full = os.path.exists("/dev/full")
        if have_full:
            os.symlink("/dev/full", os.path.join(full, "f_00002.ppm"))
            os.symlink("/dev/full", os.path.join(full, "f_guest_00002_present_000002.ppm"))
        cases = [
            (self.path("missing") + "/f", "No such file or directory"),
            (not_a_dir + "/f", "Not a directory"),
        ]
        if have_full:
            cases.append((full + "/f", "No space left on device"))
        for prefix, reason in cases:
            for option, name in (("--dump-frames", "_00002.ppm"),
                                 ("--dump-present-frames", "_guest_00002_present_000002.ppm")):
                with self.subTest(prefix=prefix, option=option):
                    status, out, err = self.run_program(self.headless(
                        rom, "--limit-frames", "3", option, "2", "--screenshot-prefix", prefix))
                    self.assertEqual(status, 1, err)
                    self.assertIn(f"[AUTO] Failed to write screenshot: {prefix}{name}: {reason}", err.splitlines())
                    self.assertIn("[AUTO] Frame 2 hash: ", out)
                    self.assertNotIn("Saved screenshot", out)
                    self.assertIn("[LIMIT] Reached frame limit 3", err.splitlines())


class DataMods(HostCase):
    def test_a_good_mod_is_reported_active(self):
        import hashlib
        import struct
        rom_bytes = build_rom(JOYPAD_LOOP)
        rom = self.write("loop.gb", rom_bytes)
        entry = struct.pack("<II", 0x134, 2) + rom_bytes[0x134:0x136] + b"ZZ"
        header = (b"GBDMOD1\0" + struct.pack("<IIQ", 1, 92, len(rom_bytes)) + hashlib.sha256(rom_bytes).digest()
                  + bytes(32) + struct.pack("<I", 1))
        mod = self.write("good.mod", header + entry)
        status, _, err = self.run_program(self.headless(rom, "--limit-frames", "1", "--data-mod", mod))
        self.assertEqual(status, 0, err)
        self.assertIn("[DATA-MOD] Active entries=1", err.splitlines())
        wrong = self.write("wrong.mod", header.replace(hashlib.sha256(rom_bytes).digest(), bytes(32)) + entry)
        status, _, err = self.run_program(self.headless(rom, "--limit-frames", "1", "--data-mod", wrong))
        self.assertEqual(status, 1)
        self.assertIn("Data-mod activation failed: ROM mismatch", err.splitlines())


class Input(HostCase):
    def frames(self, args, count):
        prefix = self.path("f")
        listed = ",".join(str(n) for n in range(1, count + 1))
        status, out, err = self.run_program(args + ["--limit-frames", str(count), "--dump-frames", listed,
                                                    "--screenshot-prefix", prefix])
        self.assertEqual(status, 0, err)
        return [read_ppm(f"{prefix}_{n:05d}.ppm")[:3] for n in range(1, count + 1)], out, err

    def test_script_drives_the_joypad(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        colours, out, _ = self.frames(self.headless(rom, "--input", "F5:A:10,F20:B:5"), 30)
        self.assertIn("[AUTO] Installed 2 input entries", out.splitlines())
        released, a_held, b_held = colours[2], colours[10], colours[22]
        self.assertEqual(colours[28], released)
        self.assertNotEqual(a_held, released)
        self.assertNotEqual(b_held, released)
        self.assertNotEqual(a_held, b_held)

    def test_empty_recording_replays_as_no_entries(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        record = self.path("rec.txt")
        # Headless runs have no live input: the recording holds no entry, only its line end.
        self.frames(self.headless(rom, "--record-input", record), 3)
        with open(record) as f:
            text = f.read()
        self.assertEqual(text, "\n")
        _, out, _ = self.frames(self.headless(rom, "--input", text), 3)
        self.assertIn("[AUTO] Installed 0 input entries", out.splitlines())


    def test_a_run_resumed_from_a_state_goes_on_as_the_direct_run(self):
        # The state is taken at frame 30 while the script holds Right and A; Up is pressed at the first poll after
        # it, B later. The run loaded from the state with the same script must reach the very machine the direct
        # run reaches at frame 40: its state file and its dump alike.
        rom = self.write("log.gb", build_rom(JOYPAD_LOG))
        frame = 70224
        scripts = {
            "frames": "F25:R:10,F28:A:3,F30:U:1,F33:B:2",
            "cycles": f"c{25 * frame}:R:{10 * frame},c{29 * frame}:A:{frame},c{30 * frame + 100}:U:{frame},"
                      f"c{33 * frame}:B:{2 * frame}",
        }
        for anchor, script in scripts.items():
            with self.subTest(anchor=anchor):
                def run(name, frames, *extra):
                    status, _, err = self.run_program(self.headless(
                        rom, "--input", script, "--limit-frames", str(frames), "--dump-state",
                        self.path(name + ".json"), "--save-state-file", self.path(name + ".state"), *extra))
                    self.assertEqual(status, 0, err)
                    with open(self.path(name + ".json")) as f:
                        dump = json.load(f)
                    with open(self.path(name + ".state"), "rb") as f:
                        return dump, f.read()

                direct, direct_state = run("direct", 40)
                middle, _ = run("middle", 30)
                resumed, resumed_state = run("resumed", 10, "--load-state-file", self.path("middle.state"))
                # The first frame after the state read Right and A held (its record is the state's frame count).
                first = direct["wram_bank_0_c000_cfff"][2 * middle["completed_frames"]]
                self.assertEqual(first & 0x11, 0, f"{first:02X}")
                self.assertEqual([name for name in direct if resumed[name] != direct[name]], [])
                self.assertTrue(resumed_state == direct_state, "the save states differ")

    def test_long_and_blank_scripts_have_one_verdict_in_a_run_and_in_the_tester(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        recording = ",".join(f"c{1000 * i}:A:10" for i in range(3000))
        for name, script, entries in (("3,000 entries", recording, 3000), ("blank", " ", 0),
                                      ("empty recording", "\n", 0)):
            with self.subTest(script=name):
                status, out, err = self.run_program(self.headless(rom, "--input", script, "--limit-frames", "1"))
                self.assertEqual(status, 0, err)
                self.assertIn(f"[AUTO] Installed {entries} input entries", out.splitlines())
                status, _, err = self.run_program(["--rom", rom, "--input", script, "--differential", "5000",
                                                   "--save-dir", self.tmp])
                self.assertEqual(status, 0, err[-2000:])
                self.assertIn("[DIFF] Matched generated and interpreter execution for 5000 steps", err)


class Reports(HostCase):
    def test_interpreter_summary_prints_once(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        for extra in (["--limit", "3000"], ["--limit-frames", "2"], ["--benchmark", "--limit-frames", "2"]):
            with self.subTest(extra=extra):
                status, _, err = self.run_program(self.headless(rom, "--report-interpreter-hotspots",
                                                                "--interpreter-hotspot-limit", "0", *extra))
                self.assertEqual(status, 0, err)
                lines = err.splitlines()
                self.assertEqual(sum(line.startswith("[INTERP] Fallback inventory:") for line in lines), 1, err)
                self.assertFalse(any(line.startswith("[INTERP] Hotspot #") for line in lines))

    def test_differential_contexts_trace_to_separate_files(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        trace = self.path("entries.log")
        _, _, err = self.run_program(["--rom", rom, "--differential", "20", "--trace-entries", trace])
        lines = err.splitlines()
        self.assertIn(f"[DOVA] Tracing entry points to {trace}", lines)
        self.assertIn(f"[DOVA] Tracing entry points to {trace}.interp", lines)
        self.assertTrue(os.path.exists(trace) and os.path.exists(trace + ".interp"))

    def test_normal_run_traces_entries(self):
        rom = self.write("loop.gb", build_rom(JOYPAD_LOOP))
        trace = self.path("entries.log")
        status, _, err = self.run_program(self.headless(rom, "--limit-frames", "1", "--trace-entries", trace))
        self.assertEqual(status, 0, err)
        with open(trace) as f:
            first = f.readline().strip()
        self.assertEqual(first, "0:0100")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
