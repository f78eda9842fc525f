#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own, made on first use (a fresh prefix works, as in CI):
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# Wine's own messages are off, and so are the prompts to install Mono or Gecko and the desktop menu entries.
set -euo pipefail
export WINEPREFIX=$(realpath -m "$1")
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
mkdir -p "$(dirname "$WINEPREFIX")"
# Programs started in parallel wait for one set-up of the prefix and of its server.
exec 9>"$WINEPREFIX.lock"
flock 9
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wine wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver --wait || true
fi
# The first program of a server starts Wine's services and desktop, which outlive it and keep its output open:
# whoever reads that output to its end would wait for the server's end. So a new server (wineserver gives 0 when
# none of the prefix was running) gets them from a program of our own on /dev/null. It stays 3 s after its last
# program, long enough for this one to join it, and then ends with them as usual.
if wineserver -p3 </dev/null >/dev/null 2>&1; then
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-
exec wine "$@"
