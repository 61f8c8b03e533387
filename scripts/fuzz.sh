#!/usr/bin/env bash
# Runs the preset fuzzer for a bounded time (FUZZ_SECONDS, default 60) from the
# factory presets and the committed corpus. New crashes, hangs or runaway
# allocations are written to <builddir>/fuzz-artifacts and fail the run.
set -euo pipefail

build_dir=${1:?usage: fuzz.sh <builddir>}
root=$(cd "$(dirname "$0")/.." && pwd)
fuzzer="$build_dir/tests/fuzz/kalvorine-fuzz-preset"
work="$root/tests/fuzz/corpus-work"
artifacts="$build_dir/fuzz-artifacts"

mkdir -p "$work" "$artifacts"
find "$root/resources/assets/presets" -name '*.kvpreset' -exec cp {} "$work/" \;
cp "$root"/tests/fuzz/corpus/* "$work/" 2>/dev/null || true

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"

"$fuzzer" "$work" \
    -max_total_time="${FUZZ_SECONDS:-60}" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -malloc_limit_mb=256 \
    -max_len=8192 \
    -detect_leaks=0 \
    -print_final_stats=1 \
    -artifact_prefix="$artifacts/"
