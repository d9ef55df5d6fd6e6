#!/bin/sh
# Runs each test binary of a build once whole, in a shuffled order, all in
# parallel:  scripts/shuffle.sh build-dir [seed]
# The seed is printed; a failure replays with --gtest_random_seed=SEED.
set -eu
dir=$1
seed=${2:-$(($(date +%s) % 99999 + 1))}
echo "shuffle: seed $seed (replay with --gtest_shuffle --gtest_random_seed=$seed)"
bins=$(find "$dir/tests" -name 'test_*' -type f -perm -u+x | sort)
[ -n "$bins" ] || { echo "shuffle: no test binaries in $dir"; exit 1; }
# Each binary runs in its own folder, as ctest runs it; its log is kept
# beside it.
echo "$bins" | xargs -P "${JOBS:-$(nproc)}" -I{} sh -c '
  bin=$1 seed=$2
  name=$(basename "$bin")
  log="$bin.shuffle.log"
  if (cd "$(dirname "$bin")" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      "./$name" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1); then
    echo "shuffle: $name passed"
  else
    tail -n 30 "$log"
    echo "shuffle: $name FAILED with seed $seed (log: $log)"
    exit 1
  fi' _ {} "$seed"
