#!/usr/bin/env bash
# Per-frame whole-machine hashes of a fixed set of cases, one file each, for comparing two trees:
#   tools/state_hashes/run_cases.sh BUILD_DIR OUT_DIR [FRAMES]
#   diff -r OUT_BEFORE OUT_AFTER        (no output: the two trees behave the same)
# The cases: the game translated and interpreted, DMG and CGB, with sound and in benchmark mode; and the public
# test ROMs interpreted on both models. The ROMs are looked for in ../shared/testroms (or $ZANTHOR_TESTROMS).
set -euo pipefail
build=${1:?build dir}
out=${2:?output dir}
frames=${3:-3000}
here=$(cd "$(dirname "$0")/../.." && pwd)
roms=${ZANTHOR_TESTROMS:-$here/../shared/testroms}/blargg
# Without the ROMs every ROM case would fail alike in both trees and the outputs would compare equal.
if [[ ! -d $roms ]]; then
  echo "run_cases.sh: no test ROMs in $roms (set ZANTHOR_TESTROMS to the folder that holds blargg/)" >&2
  exit 2
fi
mkdir -p "$out"
state=$(mktemp -d /dev/shm/state-hashes.XXXXXX)
trap 'rm -rf "$state"' EXIT

cases=()
for prog in state-hashes state-hashes-interp; do
  for model in dmg cgb; do
    cases+=("game-$prog-$model|$prog|$build/guest/guest.gb|$model|")
    cases+=("game-$prog-$model-bench|$prog|$build/guest/guest.gb|$model|--benchmark")
  done
done
for rom in cpu_instrs/cpu_instrs.gb instr_timing/instr_timing.gb mem_timing/mem_timing.gb \
           mem_timing-2/mem_timing.gb halt_bug.gb oam_bug/oam_bug.gb interrupt_time/interrupt_time.gb \
           dmg_sound/dmg_sound.gb cgb_sound/cgb_sound.gb cpu_instrs/individual/02-interrupts.gb; do
  name=$(echo "$rom" | tr '/' '_' | sed 's/\.gb$//')
  models="dmg cgb"
  [[ $rom == cgb_sound/* || $rom == interrupt_time/* ]] && models=cgb  # CGB only
  for model in $models; do
    cases+=("rom-$name-$model|state-hashes-interp|$roms/$rom|$model|")
  done
done

failed=()
pids=()
names=()
for c in "${cases[@]}"; do
  IFS='|' read -r name prog rom model extra <<<"$c"
  # A folder of its own for each case: a save state's write takes its folder's lock, and no case waits for
  # another's.
  mkdir "$state/$name"
  # shellcheck disable=SC2086
  "$build/tools/$prog" --rom "$rom" --frames "$frames" --model "$model" $extra \
      --state-path "$state/$name/state" >"$out/$name.txt" &
  pids+=($!)
  names+=("$name")
  if (( ${#pids[@]} >= $(nproc) )); then
    wait "${pids[0]}" || failed+=("${names[0]}")
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed+=("${names[$i]}"); done
echo "${#cases[@]} cases, $frames frames each, in $out"
if (( ${#failed[@]} )); then
  echo "run_cases.sh: ${#failed[@]} cases failed (their files are incomplete): ${failed[*]}" >&2
  exit 1
fi
