#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time
# on its seed corpus:  scripts/fuzz.sh [seconds-per-target]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
"$root/scripts/setup.sh" build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF
for bin in "$root"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds="$root/tests/fuzz/corpus/$name"
  work="$root/build-fuzz/corpus/$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${secs}s"
  if [ -d "$seeds" ]; then
    "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "$work" "$seeds" 2>&1 | tail -n 3
  else
    "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "$work" 2>&1 | tail -n 3
  fi
done
echo "fuzz.sh: done"
