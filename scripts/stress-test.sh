#!/usr/bin/env bash
# Runs a build's whole suite RUNS times in a row while every CPU of a set is busy with
# other work, to show that no test fails by chance under load.
#   scripts/stress-test.sh BUILD RUNS CPUS LOG
#   e.g. scripts/stress-test.sh build-sanitize 10 0,1 stress.log   (pinned to two cores)
# Each run is ctest -j (the CPUs in the set), with stress-ng keeping each of them busy;
# LOG gets a line a run, and LOG.runN the whole output of run N.
set -u
if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD RUNS CPUS LOG" >&2
  exit 2
fi
command -v stress-ng >/dev/null || { echo "$0: needs stress-ng (apt-get install stress-ng)" >&2; exit 2; }
build=$1 runs=$2 cpus=$3 log=$4
n=$(taskset -c "$cpus" nproc)
taskset -c "$cpus" stress-ng --cpu "$n" --timeout 24h --quiet &
stress=$!
trap 'kill $stress 2>/dev/null' EXIT
echo "start $(date +%T) build=$build cpus=$cpus jobs=$n" >> "$log"
passed=0
for i in $(seq 1 "$runs"); do
  kill -0 "$stress" 2>/dev/null || { echo "stress-ng is no longer running" >> "$log"; exit 1; }
  start=$(date +%s)
  taskset -c "$cpus" ctest --test-dir "$build" -j "$n" --output-on-failure > "$log.run$i" 2>&1
  rc=$?
  [ $rc -eq 0 ] && passed=$((passed + 1))
  failed=$(grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|Exception)' "$log.run$i" | tr '\n' ';')
  echo "run $i rc=$rc $(( $(date +%s) - start ))s $(grep -E 'tests passed' "$log.run$i") $failed" >> "$log"
done
echo "end $(date +%T): $passed of $runs runs passed" >> "$log"
[ "$passed" -eq "$runs" ]
