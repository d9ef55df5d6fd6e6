#!/bin/sh
# Builds brdos and its game data on a fresh Debian machine and starts it.
#   scripts/run.sh [brdos arguments...]
# Installs what is missing (scripts/setup.sh), builds build/, generates the
# game directory build/kv1 and runs brdos with build/ as its base directory.
# Until the renderer exists brdos runs as a dedicated server; type commands
# on its console ("version", "maps", "quit").
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build
cmake --build "$root/build" --target gamedata -j"$(nproc)"
cd "$root/build"
exec ./programs/brdos/brdos -basedir . -dedicated "$@"
