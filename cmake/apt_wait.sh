# shellcheck shell=bash
# Sourced by ./dev and cmake/windows/deps.sh: apt_get ARGS runs apt-get ARGS and, while another package tool
# (unattended-upgrades on a fresh machine, say) holds one of the package locks, waits for it and runs it again.
# apt-get's DPkg::Lock::Timeout covers dpkg's two locks only, not the package lists' (update) or the download
# folder's (install), so a refused lock of any of them is retried here. apt-get's messages are read in English,
# whatever the locale.
# The wait is the whole run's, however many apt-get calls it makes (deps.sh is a process of its own, so the
# account is kept in the environment): one line when it starts, 15 minutes in all, and a line when it gives up.
APT_WAIT_LIMIT=${APT_WAIT_LIMIT:-900}  # seconds; the test of this file sets shorter ones
APT_WAIT_STEP=${APT_WAIT_STEP:-5}
export ZANTHOR_APT_WAITED=${ZANTHOR_APT_WAITED:-0} ZANTHOR_APT_WAIT_SAID=${ZANTHOR_APT_WAIT_SAID:-0}

apt_get() {
  local err status refused
  err=$(mktemp)
  while :; do
    status=0
    LC_ALL=C.UTF-8 apt-get "$@" 2>"$err" || status=$?
    refused=$(grep -m 1 '^E: Could not get lock' "$err" || true)
    if ((status == 0)) || [[ -z $refused ]]; then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    if ((ZANTHOR_APT_WAITED >= APT_WAIT_LIMIT)); then
      cat "$err" >&2
      rm -f "$err"
      echo "Gave up after waiting $((ZANTHOR_APT_WAITED / 60)) min for another package tool to release its lock;" \
           "run again when it has finished" >&2
      return "$status"
    fi
    if ((!ZANTHOR_APT_WAIT_SAID)); then
      echo "Waiting for another package tool to finish, up to $((APT_WAIT_LIMIT / 60)) min (${refused#E: })" >&2
      ZANTHOR_APT_WAIT_SAID=1
    fi
    sleep "$APT_WAIT_STEP"
    ZANTHOR_APT_WAITED=$((ZANTHOR_APT_WAITED + APT_WAIT_STEP))
  done
}
