#!/bin/sh
# Rewrites the software renderer's golden frames from the normal build
# (build/): the pictures under tests/render_world/golden/ and their
# SHA256SUMS.  Run it after a change that alters what the renderer draws
# on purpose (or the start map, the game's models or its palette), then
# look at the new pictures before committing them.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cmake --build "$build" -j"${JOBS:-6}" --target test_render_world
(cd "$build/tests/render_world" && GOLDEN_UPDATE=1 ./test_render_world --gtest_filter='GoldenTest.*')
(cd "$root/tests/render_world/golden" && sha256sum *.png > SHA256SUMS)
git -C "$root" status --short tests/render_world/golden
