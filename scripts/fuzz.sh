#!/usr/bin/env bash
# Runs each fuzzer for a bounded time (FUZZ_SECONDS each, default 60): the
# preset fuzzer from the factory presets and its committed corpus, the state
# fuzzer from real state blocks and its committed findings. New crashes, hangs
# or runaway allocations are written to <builddir>/fuzz-artifacts and fail the
# run; both fuzzers run either way.
set -uo pipefail

build_dir=${1:?usage: fuzz.sh <builddir>}
root=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$build_dir/fuzz-artifacts"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"

# fuzz <name> <seed folder>...: the working corpus grows in the build tree.
fuzz() {
    local name=$1
    shift
    local work="$build_dir/fuzz-corpus/$name"

    mkdir -p "$work" "$artifacts"
    find "$@" -type f -exec cp {} "$work/" \;

    "$build_dir/tests/fuzz/kalvorine-fuzz-$name" "$work" \
        -max_total_time="${FUZZ_SECONDS:-60}" \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -malloc_limit_mb=256 \
        -max_len=8192 \
        -detect_leaks=0 \
        -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-"
}

status=0
fuzz preset "$root/resources/assets/presets" "$root/tests/fuzz/corpus" || status=1
fuzz state "$root/tests/fuzz/state-seeds" "$root/tests/fuzz/state-regressions" || status=1
exit $status
