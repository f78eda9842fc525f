#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own, made on first use (a fresh prefix works, as in CI):
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# Wine's own messages are off, and so are the prompts to install Mono or Gecko and the desktop menu entries.
set -euo pipefail
export WINEPREFIX=$(realpath -m "$1")
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Programs started in parallel on a fresh prefix wait for one set-up.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wine wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
  fi
  flock -u 9
  exec 9>&-
fi
exec wine "$@"
