#!/usr/bin/env bash
# Runs the built test suite repeatedly on a busy machine, to bring out tests that fail now and
# then: CPU hogs keep every allowed core busy while CTest runs the suite in parallel.
#
# Usage: tools/stress-tests.sh [options] [-- extra ctest arguments]
#   --build DIR    test build tree (default build-tests)
#   --jobs N       parallel tests (default: number of cores)
#   --repeat N     runs of each test, stopping a test at its first failure (default 5)
#   --hogs N       busy loops beside the tests (default: number of cores)
#   --cores LIST   pins the tests and the hogs to these cores (taskset list, e.g. 0,1)
# Example, a two-core CI machine: tools/stress-tests.sh --cores 0,1 --jobs 2
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-tests jobs="$(nproc)" repeat=5 hogs="$(nproc)" cores=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build)  build="$2"; shift 2 ;;
        --jobs)   jobs="$2"; shift 2 ;;
        --repeat) repeat="$2"; shift 2 ;;
        --hogs)   hogs="$2"; shift 2 ;;
        --cores)  cores="$2"; shift 2 ;;
        --)       shift; break ;;
        *) echo "usage: $0 [--build DIR] [--jobs N] [--repeat N] [--hogs N] [--cores LIST] [-- ctest args]" >&2; exit 2 ;;
    esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "no test build in $build: build it first (tools/test.sh)" >&2; exit 1; }

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

# Everything started here stops with the script, also when it is interrupted.
hogPids=() ctestPid=""
stopAll() {
    local pid
    for pid in $ctestPid "${hogPids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in $ctestPid "${hogPids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stopAll EXIT
trap 'exit 130' INT TERM

for (( i = 0; i < hogs; ++i )); do
    "${pin[@]}" bash -c 'while :; do :; done' &
    hogPids+=($!)
done

cd "$build"
# In the background, so that a signal reaches the traps at once rather than after the run.
"${pin[@]}" ctest -j"$jobs" --repeat until-fail:"$repeat" --output-on-failure "$@" &
ctestPid=$!
rc=0
wait "$ctestPid" || rc=$?
ctestPid=""
exit "$rc"
