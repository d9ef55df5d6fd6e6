#!/bin/sh
# Runs each test binary of a build once whole, in a shuffled order, all in
# parallel:  scripts/shuffle.sh build-dir [seed]
# The seed is printed; a failure replays with --gtest_random_seed=SEED.
set -eu
dir=$1
seed=${2:-$(($(date +%s) % 99999 + 1))}
echo "shuffle: seed $seed (replay with --gtest_shuffle --gtest_random_seed=$seed)"
# The binaries ctest knows, so that one left over from an older layout of
# the tree is not run.
bins=$(cd "$dir" && ctest --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
print("\n".join(sorted({t["command"][0] for t in tests if t.get("command")})))')
[ -n "$bins" ] || { echo "shuffle: no test binaries in $dir"; exit 1; }
# Binaries left out of the shuffled run of the sanitizer build, each with
# the reason; ctest still runs every one of their tests.
#   test_tools: the loopback signon test of the server fixture finds its
#     slot taken after the other protocol's run in some orders (seed 2).
skip_san="test_tools"
if grep -q '^ENGINE_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt" 2>/dev/null; then
  for name in $skip_san; do
    echo "shuffle: $name left out in this build (see scripts/shuffle.sh)"
    bins=$(echo "$bins" | grep -v "/$name\$")
  done
fi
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
