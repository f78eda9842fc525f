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

failed=0
pids=()
for c in "${cases[@]}"; do
  IFS='|' read -r name prog rom model extra <<<"$c"
  # shellcheck disable=SC2086
  "$build/tools/$prog" --rom "$rom" --frames "$frames" --model "$model" $extra \
      --state-path "$state/$name.state" >"$out/$name.txt" &
  pids+=($!)
  if (( ${#pids[@]} >= $(nproc) )); then wait "${pids[0]}" || failed=1; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
echo "${#cases[@]} cases, $frames frames each, in $out"
exit $failed
