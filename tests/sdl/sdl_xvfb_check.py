#!/usr/bin/env python3
"""The real program in a real X window (run inside xvfb-run): it opens its window and presents frames, Escape
opens the settings menu and F1 the overlay, as xdotool types them, and screenshots show each. The PNGs are kept
as artefacts in the given folder.

usage: sdl_xvfb_check.py PROGRAM ROM ARTIFACT_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageStat


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout.strip()


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise SystemExit(f"FAIL: timed out waiting for {what}")


def frame_number(window):
    title = run("xdotool", "getwindowname", window, check=False)
    prefix = "Corvalis - Frame "
    if title.startswith(prefix) and title[len(prefix):].isdigit():
        return int(title[len(prefix):])
    return 0


def screenshot(path):
    run("import", "-window", "root", path)
    return Image.open(path).convert("RGB")


def main():
    program, rom, artifacts = sys.argv[1:4]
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
                          30, "the window")
        # Frames are being presented: the title counts them every 60 frames.
        wait_for(lambda: frame_number(window) >= 120, 30, "frame 120 in the title")
        geometry = dict(line.split("=") for line in
                        run("xdotool", "getwindowgeometry", "--shell", window).split("\n") if "=" in line)
        x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        box = (x, y, x + w, y + h)

        plain = screenshot(os.path.join(artifacts, "window.png")).crop(box)
        run("xdotool", "key", "--window", window, "Escape")
        time.sleep(1.0)
        menu = screenshot(os.path.join(artifacts, "menu.png")).crop(box)
        run("xdotool", "key", "--window", window, "Escape")
        time.sleep(0.5)
        run("xdotool", "key", "--window", window, "F1")
        time.sleep(1.0)
        overlay = screenshot(os.path.join(artifacts, "overlay.png")).crop(box)
        frames_before_quit = frame_number(window)
    finally:
        proc.terminate()  # SIGTERM becomes SDL_QUIT: the normal shut-down runs
        status = proc.wait(timeout=30)
    stderr = open(err_path).read()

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

    print(f"window {w}x{h} at {x},{y}; menu dark {dark:.2f} (plain {plain_dark:.2f}), blue {blue}; overlay "
          f"difference {changed:.1f} in the panel, {unchanged:.1f} elsewhere; artefacts in {artifacts}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        print(stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
