#!/bin/sh
# Builds and runs every test: the normal build and the address and
# undefined-behaviour sanitizer build, each stage timed.
#   scripts/test.sh [--shuffle]
# With --shuffle each test binary of both builds also runs once whole in a
# shuffled order (scripts/shuffle.sh, the seed printed).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
export JOBS
. "$root/scripts/stage.sh"
shuffle=0
[ "${1:-}" = "--shuffle" ] && shuffle=1

stage "set-up" "$root/scripts/setup.sh" --packages
stage "build" "$root/scripts/setup.sh" build -DENGINE_WERROR=ON -DENGINE_SANITIZE=OFF
stage "tests" sh -c "cd '$root/build' && ctest --output-on-failure -j$JOBS"
[ $shuffle -eq 0 ] || stage "tests whole, shuffled" "$root/scripts/shuffle.sh" "$root/build"

stage "sanitizer build" "$root/scripts/setup.sh" build-san -DENGINE_WERROR=ON -DENGINE_SANITIZE=ON
stage "sanitizer tests" sh -c "cd '$root/build-san' && ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$JOBS"
[ $shuffle -eq 0 ] || stage "sanitizer tests whole, shuffled" "$root/scripts/shuffle.sh" "$root/build-san"
echo "test.sh: all tests passed"
