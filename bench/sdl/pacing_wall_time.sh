#!/usr/bin/env bash
# Real-time pacing of the real program: N frames at 100 % should take N x 70,224 / 4,194,304 seconds of wall time.
# Runs on SDL's dummy video driver and dummy audio driver, so it needs no display and no sound card. Prints the
# measured and expected time per case; "off" marks a case outside the loose bound (10 % slow, 5 % fast).
#
# usage: pacing_wall_time.sh PROGRAM TESTROM_DIR [FRAMES]
set -euo pipefail
program=$1
roms=$2
frames=${3:-300}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/data SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

expected=$(awk -v n="$frames" 'BEGIN { printf "%.3f", n * 70224 / 4194304 }')
printf '%-58s %9s %9s %7s\n' case measured expected ratio
timed_run() {  # prints the wall time of one run
  local start end
  start=$(date +%s.%N)
  "$program" --save-dir "$scratch" "$@" >/dev/null 2>"$scratch/err.txt" || {
    echo "program failed: $*" >&2; cat "$scratch/err.txt" >&2; return 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
# Start-up and shut-down (window, audio device, preferences) are measured with one frame and taken off.
run_case() {
  local name=$1; shift
  local base full
  base=$(timed_run --limit-frames 1 "$@")
  full=$(timed_run --limit-frames "$frames" "$@")
  awk -v name="$name" -v b="$base" -v f="$full" -v x="$expected" -v n="$frames" 'BEGIN {
    t = (f - b) * n / (n - 1); r = t / x
    printf "%-58s %8.3fs %8.3fs %7.3f%s\n", name, t, x, r, (r > 1.10 || r < 0.95) ? "  off" : "" }'
}
# Sound running the whole time: the ring paces together with the counter.
run_case "cpu_instrs 01-special, sound on" --rom "$roms/blargg/cpu_instrs/individual/01-special.gb"
# No sound at all: pacing alone.
run_case "cpu_instrs 01-special, --no-audio" --rom "$roms/blargg/cpu_instrs/individual/01-special.gb" --no-audio
# The guest powers its sound unit off and on again and again: no samples while it is off, yet real time holds.
run_case "dmg_sound 01-registers (sound unit power cycles)" --rom "$roms/blargg/dmg_sound/rom_singles/01-registers.gb"
