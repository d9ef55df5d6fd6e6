#!/bin/sh
# Runs each test binary of a build once whole, in a shuffled order, in
# parallel (those that play on the LAN one at a time):
#   scripts/shuffle.sh build-dir [seed]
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
# Each binary runs in its own folder, as ctest runs it; its log is kept
# beside it.
run_one='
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
  fi'
# The binaries whose games search the LAN (the host's UDP ports, shared by
# every process on the machine) run one after another, beside the others.
lan='/test_net$|/test_e2e$|/test_browser_e2e$|/test_bwtcp_e2e$|/test_bvdos_e2e$|/test_bvdos_screen$'
status=0
echo "$bins" | grep -E "$lan" | xargs -P 1 -I{} sh -c "$run_one" _ {} "$seed" &
lan_pid=$!
echo "$bins" | grep -Ev "$lan" | xargs -P "${JOBS:-$(nproc)}" -I{} sh -c "$run_one" _ {} "$seed" || status=1
wait $lan_pid || status=1
exit $status
