#!/usr/bin/env python3
"""The real program in a real X window (run inside xvfb-run): it opens its window and presents frames, Escape
opens the settings menu and F1 the overlay, as xdotool types them, and screenshots show each. The menu's text is
found glyph for glyph (as FONT_GLYPHS prints the font) at the default window size and at the smallest preset,
160 x 144. The PNGs are kept as artefacts in the given folder.

usage: sdl_xvfb_check.py PROGRAM ROM ARTIFACT_DIR FONT_GLYPHS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageStat


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout.strip()


def cpu_seconds(proc):
    """CPU time the program has used (all its threads), or None once it has ended."""
    try:
        with open(f"/proc/{proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if proc.poll() is not None else (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_seconds():
    """CPU time the machine has left idle since boot, all cores together."""
    with open("/proc/stat") as f:
        fields = f.readline().split()
    return (int(fields[4]) + int(fields[5])) / os.sysconf("SC_CLK_TCK")  # idle and iowait


# A wait ends by what the program does, not by the clock: on a loaded machine the program may get little CPU time
# and present a frame a second, so a fixed wall-clock limit fails a healthy run. It fails when the program has
# spent CPU_BUDGET seconds of its own CPU time while what the test sees of it stayed the same (a loop that presents
# nothing: a frame count in the title moves on every 60 frames, a fraction of a second of CPU time), when it used
# no CPU time at all for STALL_SECONDS while the machine had that much CPU time to spare (a hang: a program that
# only waits for its turn is not stalled), or when it is gone. The budget is not counted from the wait's start: on
# a loaded machine the X server and the test's looks at it fall behind the program, which meanwhile goes on
# drawing and spends its CPU time on frames the test sees later.
CPU_BUDGET = 60.0
STALL_SECONDS = 60.0


def wait_for(look, what, proc, done=bool):
    """Looks until done(look()) holds and gives that look."""
    start_cpu = last_cpu = cpu_seconds(proc)
    start = last_progress = time.monotonic()
    idle_at_progress = idle_seconds()
    seen = None
    while True:
        value = look()
        if done(value):
            return value
        cpu = cpu_seconds(proc)
        now = time.monotonic()
        idle = idle_seconds()
        if cpu is None or start_cpu is None:
            value = look()  # what the program did just before it ended
            if done(value):
                return value
            raise SystemExit(f"FAIL: the program ended while waiting for {what}")
        if value != seen:  # something new shown: the budget starts again
            seen, start_cpu = value, cpu
        if cpu > last_cpu:
            last_cpu, last_progress, idle_at_progress = cpu, now, idle
        spent = f"{cpu - start_cpu:.1f} s of CPU time since it showed {seen!r}, {now - start:.1f} s in all"
        if cpu - start_cpu > CPU_BUDGET:
            raise SystemExit(f"FAIL: no {what} after {spent}")
        if now - last_progress > STALL_SECONDS and idle - idle_at_progress > STALL_SECONDS:
            raise SystemExit(f"FAIL: the program stopped (no CPU time for {now - last_progress:.0f} s, with "
                             f"{idle - idle_at_progress:.0f} s of CPU time idle) before {what}, after {spent}")
        time.sleep(0.1)


def frame_number(window):
    title = run("xdotool", "getwindowname", window, check=False)
    prefix = "Corvalis - Frame "
    if title.startswith(prefix) and title[len(prefix):].isdigit():
        return int(title[len(prefix):])
    return 0


def screenshot(path):
    run("import", "-window", "root", path)
    return Image.open(path).convert("RGB")


def glyph_mask(font_glyphs, text):
    """The text's ink as font_glyphs prints it: one integer per row, bit x set where column x has ink."""
    rows = run(font_glyphs, "13", text).split("\n")
    return [sum(1 << x for x, c in enumerate(row) if c == "#") for row in rows], len(rows[0])


def ink_rows(picture):
    """The picture's white ink (the menu's text), as glyph_mask gives a mask."""
    grey = picture.convert("L")
    w, h = grey.size
    data = list(grey.getdata())
    return [sum(1 << x for x in range(w) if data[y * w + x] > 200) for y in range(h)], w


def find_text(picture, mask):
    """Fewest pixels that differ between the mask and the ink of the picture, over every position."""
    (ink, w), (rows, mw) = ink_rows(picture), mask
    width_bits = (1 << mw) - 1
    best = sum(r.bit_count() for r in rows)
    for y in range(len(ink) - len(rows) + 1):
        for x in range(w - mw + 1):
            wrong = 0
            for r, row in enumerate(rows):
                wrong += (((ink[y + r] >> x) & width_bits) ^ row).bit_count()
                if wrong >= best:
                    break
            if wrong < best:
                best = wrong
                if best == 0:
                    return 0
    return best


def settle(window, proc):
    """Waits until the program has presented at least 60 frames since now, so what a key asked for is drawn.
    The title names the frame count every 60 frames, so 120 past the title's value are 60 past this moment."""
    start = frame_number(window)
    wait_for(lambda: frame_number(window), f"frame {start + 120} in the title", proc, lambda n: n >= start + 120)


def main():
    program, rom, artifacts, font_glyphs = sys.argv[1:5]
    os.makedirs(artifacts, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="zanthor-xvfb-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(scratch, "data"), SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(scratch, "audio.raw"))
    env.pop("SDL_VIDEODRIVER", None)
    err_path = os.path.join(scratch, "stderr.txt")
    with open(err_path, "w") as err:
        proc = subprocess.Popen([program, "--rom", rom, "--save-dir", scratch], env=env, stdout=subprocess.DEVNULL,
                                stderr=err)
    try:
        window = wait_for(lambda: run("xdotool", "search", "--name", "^Corvalis", check=False).split("\n")[0],
                          "the window", proc)
        # Frames are being presented: the title counts them every 60 frames.
        wait_for(lambda: frame_number(window), "frame 120 in the title", proc, lambda n: n >= 120)
        geometry = dict(line.split("=") for line in
                        run("xdotool", "getwindowgeometry", "--shell", window).split("\n") if "=" in line)
        x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        box = (x, y, x + w, y + h)

        plain = screenshot(os.path.join(artifacts, "window.png")).crop(box)
        run("xdotool", "key", "--window", window, "Escape")
        settle(window, proc)
        menu = screenshot(os.path.join(artifacts, "menu.png")).crop(box)
        run("xdotool", "key", "--window", window, "Escape")
        settle(window, proc)
        run("xdotool", "key", "--window", window, "F1")
        settle(window, proc)
        overlay = screenshot(os.path.join(artifacts, "overlay.png")).crop(box)
        run("xdotool", "key", "--window", window, "F1")
        # The smallest window preset, 1x (160 x 144), with the menu open.
        run("xdotool", "windowsize", window, "160", "144")
        settle(window, proc)
        run("xdotool", "key", "--window", window, "Escape")
        settle(window, proc)
        small_box = (x, y, x + 160, y + 144)
        small_menu = screenshot(os.path.join(artifacts, "menu-160x144.png")).crop(small_box)
        frames_before_quit = frame_number(window)
    finally:
        proc.terminate()  # SIGTERM becomes SDL_QUIT: the normal shut-down runs
        try:
            wait_for(lambda: proc.poll() is not None, "end of the run after SIGTERM", proc)
        except SystemExit as failed:  # said, and the status says it too
            print(failed)
            proc.kill()
        status = proc.wait()
    stderr = open(err_path).read()
    shutil.rmtree(scratch, ignore_errors=True)  # the sound written (tens of MB), the saves and the preferences

    failures = []
    if status != 0:
        failures.append(f"exit status {status}")
    if "[SDL] Window created." not in stderr:
        failures.append("no window line on stderr")
    if (w, h) != (800, 720):
        failures.append(f"window {w}x{h}, expected 800x720")

    # Not blank: the picture has light and dark pixels (the test ROM's text on its background).
    extrema = plain.convert("L").getextrema()
    if extrema[1] - extrema[0] < 100:
        failures.append(f"window looks blank (luma {extrema})")

    # The menu covers the whole window in Dear ImGui's dark style with blue buttons.
    dark = sum(1 for p in menu.convert("L").getdata() if p < 60) / (w * h)
    plain_dark = sum(1 for p in plain.convert("L").getdata() if p < 60) / (w * h)
    blue = sum(1 for r, g, b in menu.getdata() if b > r + 50 and b > 90)
    if dark < 0.6 or dark < plain_dark + 0.3:
        failures.append(f"menu not drawn: {dark:.2f} dark against {plain_dark:.2f} without it")
    if blue < 2000:
        failures.append(f"menu buttons missing ({blue} blue pixels)")

    # The overlay is a small panel at (10, 10); the rest of the window shows the game as before.
    panel = (10, 10, 300, 150)
    changed = ImageStat.Stat(ImageChops.difference(plain.crop(panel), overlay.crop(panel)).convert("L")).mean[0]
    rest = (420, 0, w, 560)
    unchanged = ImageStat.Stat(ImageChops.difference(plain.crop(rest), overlay.crop(rest)).convert("L")).mean[0]
    if changed < 20:
        failures.append(f"overlay not drawn (mean difference {changed:.1f})")
    if unchanged > 5:
        failures.append(f"overlay changed the picture below it (mean difference {unchanged:.1f})")
    if frames_before_quit < 120:
        failures.append("frames stopped")

    # The menu's words, glyph for glyph, at both sizes: text scaled by a fraction loses pixel columns.
    found = {}
    for label, picture in (("800x720", menu.crop((0, 0, 400, 120))), ("160x144", small_menu.crop((0, 0, 160, 90)))):
        for word in ("Corvalis", "Resume"):
            wrong = find_text(picture, glyph_mask(font_glyphs, word))
            found[f"{word}@{label}"] = wrong
            if wrong > 0:
                failures.append(f"'{word}' not legible in the {label} menu ({wrong} pixels differ from its glyphs)")

    print(f"window {w}x{h} at {x},{y}; menu dark {dark:.2f} (plain {plain_dark:.2f}), blue {blue}; overlay "
          f"difference {changed:.1f} in the panel, {unchanged:.1f} elsewhere; glyph mismatches {found}; "
          f"artefacts in {artifacts}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        print(stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
