#!/bin/bash
# Builds the libFuzzer targets with clang 14, runs each for a bounded time on a copy of its seeds,
# then replays the checked-in seeds and every saved crash input (fuzz/crashes/<target>/) as
# regression tests. A crash, a hang, a leak or a sanitizer report makes the script exit non-zero.
#
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_BUILD_DIR build folder (default build-fuzz in the source tree, as in the fuzz preset)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_header fuzz_outputpath fuzz_decompress fuzz_decrypt fuzz_extract)

have_clang() {
    command -v clang++-14 >/dev/null &&
        compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null
}
if ! have_clang; then
    echo "== installing clang-14 and libclang-rt-14-dev"
    apt-get update -qq && apt-get install -y -qq clang-14 libclang-rt-14-dev >/dev/null
    have_clang || { echo "run-fuzzers: clang 14 with libFuzzer is not available" >&2; exit 1; }
fi

# The fuzz preset of CMakePresets.json (clang 14, KESTRUNE_FUZZ), in build_dir.
echo "== building the fuzz targets in $build_dir"
(cd "$source_dir" && cmake --preset fuzz -B "$build_dir" >/dev/null) || exit 1
cmake --build "$build_dir" -j"$(nproc)" --target fuzzers >/dev/null ||
    { cmake --build "$build_dir" --target fuzzers 2>&1 | tail -40; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-fuzz-run.XXXXXX")
# The targets' scratch folders, in memory when possible; removed even after a crash.
scratch_parent=/dev/shm
[ -d "$scratch_parent" ] && [ -w "$scratch_parent" ] || scratch_parent=$work
export KESTRUNE_FUZZ_SCRATCH=$(mktemp -d "$scratch_parent/kestrune-fuzz-scratch.XXXXXX")
trap 'rm -rf "$work" "$KESTRUNE_FUZZ_SCRATCH"' EXIT
artifacts=$build_dir/fuzz-artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The targets run side by side, each on a copy of its corpus so that the checked-in seeds stay as
# they are.
echo "== fuzzing each target for ${seconds}s"
for target in "${targets[@]}"; do
    mkdir -p "$work/$target" "$artifacts/$target"
    cp -r "$here/corpus/$target/." "$work/$target/"
    (
        cd "$work" &&
            "$build_dir/fuzz/$target" -dict="$here/wpress.dict" -max_total_time="$seconds" \
                -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
                -artifact_prefix="$artifacts/$target/" "$work/$target" >"$work/$target.log" 2>&1
        echo $? >"$work/$target.rc"
    ) &
done
wait

failed=0
for target in "${targets[@]}"; do
    rc=$(cat "$work/$target.rc")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    found=$(find "$artifacts/$target" -type f | wc -l)
    printf '%-16s %10s inputs  exit %s  %s new crash/hang inputs\n' "$target" "${runs:-?}" "$rc" "$found"
    if [ "$rc" != 0 ] || [ "$found" != 0 ]; then
        failed=1
        grep -E 'ERROR|VIOLATION|SUMMARY|runtime error|timeout|out-of-memory|#[0-9]+ 0x' \
            "$work/$target.log" | head -30
        echo "   inputs kept in $artifacts/$target/ (add them to fuzz/crashes/$target/)"
    fi
done

echo "== replaying seeds and saved crash inputs"
for target in "${targets[@]}"; do
    inputs=("$here/corpus/$target"/*)
    if [ -d "$here/crashes/$target" ]; then
        while IFS= read -r -d '' file; do inputs+=("$file"); done \
            < <(find "$here/crashes/$target" -type f ! -name '*.md' -print0)
    fi
    if (cd "$work" && "$build_dir/fuzz/$target" -timeout=10 -rss_limit_mb=2048 \
            "${inputs[@]}" >"$work/$target.replay.log" 2>&1); then
        printf '%-16s %4d inputs replayed, all passed\n' "$target" "${#inputs[@]}"
    else
        failed=1
        printf '%-16s replay FAILED\n' "$target"
        grep -E 'Running:|ERROR|VIOLATION|SUMMARY|runtime error|#[0-9]+ 0x' \
            "$work/$target.replay.log" | tail -30
    fi
done

if [ "$failed" != 0 ]; then
    echo "run-fuzzers: FAILED" >&2
    exit 1
fi
echo "run-fuzzers: all targets passed"
