# shellcheck shell=bash
# Sourced by ./dev and cmake/windows/deps.sh: apt_get ARGS runs apt-get ARGS and, while another package tool
# (unattended-upgrades on a fresh machine, say) holds one of the package locks, waits for it and runs it again.
# apt-get's DPkg::Lock::Timeout covers dpkg's two locks only, not the package lists' (update) or the download
# folder's (install), so a refused lock of any of them is retried here, for 15 minutes at most. apt-get's
# messages are read in English, whatever the locale.
apt_get() {
  local err status refused said=0 deadline=$((SECONDS + 900))
  err=$(mktemp)
  while :; do
    status=0
    LC_ALL=C.UTF-8 apt-get "$@" 2>"$err" || status=$?
    refused=$(grep -m 1 '^E: Could not get lock' "$err" || true)
    if ((status == 0)) || [[ -z $refused ]] || ((SECONDS >= deadline)); then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    if ((!said)); then
      echo "Waiting for another package tool to finish (${refused#E: })" >&2
      said=1
    fi
    sleep 5
  done
}
