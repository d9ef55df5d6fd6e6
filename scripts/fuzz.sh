#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time
# on its seed corpus:  scripts/fuzz.sh [seconds-per-target]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
"$root/scripts/setup.sh" build-fuzz >/dev/null -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF
status=0
# The targets of the sources present: a binary left from a removed one is
# not run.
for src in "$root"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  bin="$root/build-fuzz/tests/fuzz/$name"
  if [ ! -x "$bin" ]; then
    echo "fuzz.sh: $name was not built"
    status=1
    continue
  fi
  seeds="$root/tests/fuzz/corpus/$name"
  work="$root/build-fuzz/corpus/$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${secs}s"
  set -- "$work"
  [ -d "$seeds" ] && set -- "$work" "$seeds"
  log="$root/build-fuzz/$name.log"
  # A failing input is kept beside the log, not in the current directory.
  if ! "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$root/build-fuzz/$name-" "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz.sh: $name failed"
    status=1
  else
    tail -n 1 "$log"
  fi
done
[ $status -eq 0 ] && echo "fuzz.sh: done"
exit $status
