#!/bin/sh
# Builds brdos and its game data on a fresh Debian machine and starts it.
#   scripts/run.sh [brdos arguments...]
# Installs what is missing (scripts/setup.sh), builds build/, generates the
# game directory build/kv1 and runs brdos with build/ as its base directory.
# brdos starts as a client showing its console, in a window when there is a
# display; without one it runs headless, takes the console's input from the
# terminal and leaves its last picture in build/shots.  With -dedicated it
# runs the text-console server instead.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build
cmake --build "$root/build" --target gamedata -j"$(nproc)"
cd "$root/build"
dedicated=0
for arg in "$@"; do
  [ "$arg" = "-dedicated" ] && dedicated=1
done
if [ "$dedicated" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  mkdir -p shots
  export STANDIN_DISPLAY=headless STANDIN_KEYBOARD=terminal
  export STANDIN_SCREENSHOT_DIR="${STANDIN_SCREENSHOT_DIR:-$root/build/shots}"
  echo "brdos: no display, running headless." >&2
  echo "brdos: keys typed on this terminal reach the program; in a game, \` opens the console (quit! ends the program)." >&2
  echo "brdos: the last picture is left in $STANDIN_SCREENSHOT_DIR." >&2
fi
exec ./programs/brdos/brdos -basedir . "$@"
