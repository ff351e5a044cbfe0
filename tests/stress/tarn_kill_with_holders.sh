#!/bin/sh
# Long-running stress of the engine's commit against killed writers: the
# killed-writer test of the tarn_atomic_commit label (a writer committing
# transactions with memos, killed with SIGKILL at a random moment while one to
# three other processes hold the table, read it and commit rows of their own)
# run round after round for a while, stopping at the first failure. Not part
# of `make test`.
#
#   tests/stress/tarn_kill_with_holders.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR defaults to build, SECONDS to 1800. Each run of the test binary
# makes 50 rounds on a fresh table; the seed of each run is printed.
set -eu
build=${1:-build}
seconds=${2:-1800}
binary=$build/tests/isam/test_tarn
if [ ! -x "$binary" ]; then
    echo "no $binary: build the test_tarn target first" >&2
    exit 2
fi
start=$(date +%s)
runs=0
while [ $(( $(date +%s) - start )) -lt "$seconds" ]; do
    if ! TAVIX_KILL_ROUNDS=50 "$binary" \
        --gtest_filter='TarnAtomicCommitKilledWriter.*' --gtest_brief=1 >"$build/kill-stress.log" 2>&1; then
        cat "$build/kill-stress.log"
        echo "failed after $runs clean runs ($(( $(date +%s) - start )) s)"
        exit 1
    fi
    runs=$((runs + 1))
    grep '^seed' "$build/kill-stress.log" || true
done
echo "$runs runs of 50 rounds clean in $(( $(date +%s) - start )) s"
