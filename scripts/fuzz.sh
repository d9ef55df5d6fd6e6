#!/bin/sh
# Builds the libFuzzer targets with clang and runs them on their seed
# corpora, in parallel over $JOBS cores (default: all), within one total
# time for the whole run:  scripts/fuzz.sh [total-seconds]   (default 120)
# Each target gets an equal share: the targets run in waves of $JOBS, and
# every wave gets the total divided by the number of waves (at least 10 s).
# A crash, a sanitizer report or a target that was not built fails the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
export JOBS
. "$root/scripts/stage.sh"

# One target for secs seconds: fuzz.sh --one NAME SECS
if [ "${1:-}" = "--one" ]; then
  name=$2 secs=$3
  bin="$root/build-fuzz/tests/fuzz/$name"
  if [ ! -x "$bin" ]; then
    echo "fuzz.sh: $name was not built"
    exit 1
  fi
  seeds="$root/tests/fuzz/corpus/$name"
  work="$root/build-fuzz/corpus/$name"
  mkdir -p "$work"
  set -- "$work"
  [ -d "$seeds" ] && set -- "$work" "$seeds"
  log="$root/build-fuzz/$name.log"
  # A failing input is kept beside the log, not in the current directory.
  if ! "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$root/build-fuzz/$name-" "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz.sh: $name failed"
    exit 1
  fi
  echo "fuzz: $name: $(tail -n 1 "$log")"
  exit 0
fi

total=${1:-120}
stage "fuzz build" "$root/scripts/setup.sh" build-fuzz -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF >/dev/null

# The targets of the sources present: a binary left from a removed one is
# not run.
names=$(for src in "$root"/tests/fuzz/fuzz_*.cpp; do basename "$src" .cpp; done)
count=$(echo "$names" | wc -l)
waves=$(((count + JOBS - 1) / JOBS))
secs=$((total / waves))
[ "$secs" -ge 10 ] || secs=10
echo "fuzz: $count targets, $JOBS at a time, ${secs}s each"
run() {
  echo "$names" | xargs -P "$JOBS" -I{} "$root/scripts/fuzz.sh" --one {} "$secs"
}
if stage "fuzz run" run; then
  echo "fuzz.sh: done"
else
  echo "fuzz.sh: a target failed"
  exit 1
fi
