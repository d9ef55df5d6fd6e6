#!/bin/sh
# Prepares a fresh Debian machine and builds the engine.
#   scripts/setup.sh [build-dir [extra cmake options...]]
#   scripts/setup.sh --packages
# Installs the packages of scripts/packages.txt that are missing (as root, or
# through sudo), then configures and builds build-dir (default: build) with
# $JOBS jobs (default: the machine's cores); --packages stops after the
# packages.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

missing=""
for p in $(grep -v '^#' "$root/scripts/packages.txt"); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  if [ "$(id -u)" -eq 0 ]; then
    sudo=""
  elif command -v sudo >/dev/null; then
    sudo="sudo"
  else
    echo "setup: run as root, or install sudo, to install$missing" >&2
    exit 1
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi

[ "${1:-}" = "--packages" ] && exit 0

dir=${1:-build}
[ $# -gt 0 ] && shift
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"${JOBS:-$(nproc)}"
