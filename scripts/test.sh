#!/bin/sh
# Builds and runs every test: the normal build and the address and
# undefined-behaviour sanitizer build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh" build -DENGINE_WERROR=ON -DENGINE_SANITIZE=OFF
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

"$root/scripts/setup.sh" build-san -DENGINE_WERROR=ON -DENGINE_SANITIZE=ON
(cd "$root/build-san" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs")
echo "test.sh: all tests passed"
