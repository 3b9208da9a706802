#!/bin/bash
# Builds the libFuzzer targets with clang 14, runs each for a bounded time on a copy of its seeds,
# then replays the checked-in seeds and every saved crash input (fuzz/crashes/<target>/) as
# regression tests. A crash, a hang, a leak or a sanitizer report makes the script exit non-zero.
#
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_BUILD_DIR build folder (default build-fuzz in the source tree, as in the fuzz preset)
#
# A campaign runs a number of inputs instead of a time, and prints each target's figures:
#   FUZZ_RUNS      inputs per target; set, it replaces FUZZ_SECONDS
#   FUZZ_JOBS      processes per target, each running FUZZ_RUNS / FUZZ_JOBS inputs (default 1)
#   FUZZ_TARGETS   the targets to run, separated by spaces (default all five)
#   FUZZ_KEEP      when 1, the grown corpora and the logs are kept (their folder is printed)
# All targets run at once, FUZZ_JOBS processes each: choose them to fit the cores to spare.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-}
jobs=${FUZZ_JOBS:-1}
read -r -a targets <<<"${FUZZ_TARGETS:-fuzz_header fuzz_outputpath fuzz_decompress fuzz_decrypt fuzz_extract}"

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
if [ "${FUZZ_KEEP:-0}" = 1 ]; then
    trap 'rm -rf "$KESTRUNE_FUZZ_SCRATCH"; echo "corpora and logs kept in $work"' EXIT
else
    trap 'rm -rf "$work" "$KESTRUNE_FUZZ_SCRATCH"' EXIT
fi
# Only the named targets' folders are cleared, so that campaigns of other targets may run beside.
artifacts=$build_dir/fuzz-artifacts
for target in "${targets[@]}"; do rm -rf "${artifacts:?}/$target"; done
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The targets run side by side, each on a copy of its corpus so that the checked-in seeds stay as
# they are. A campaign's processes of one target share that copy, and write their logs
# (fuzz-<job>.log) in the target's own folder.
if [ -n "$runs" ]; then
    limit=(-runs=$((runs / jobs)))
    [ "$jobs" -gt 1 ] && limit+=(-jobs="$jobs" -workers="$jobs")
    echo "== fuzzing each target for $runs inputs in $jobs process(es)"
else
    limit=(-max_total_time="$seconds")
    echo "== fuzzing each target for ${seconds}s"
fi
started=$(date +%s)
for target in "${targets[@]}"; do
    mkdir -p "$work/$target" "$work/$target.run" "$artifacts/$target"
    cp -r "$here/corpus/$target/." "$work/$target/"
    (
        cd "$work/$target.run" &&
            "$build_dir/fuzz/$target" -dict="$here/wpress.dict" "${limit[@]}" \
                -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
                -artifact_prefix="$artifacts/$target/" "$work/$target" >"$work/$target.log" 2>&1
        echo $? >"$work/$target.rc"
        date +%s >"$work/$target.end"
    ) &
done
wait

# The figures of one target: inputs run (summed over its processes), wall time, and the coverage
# of its last report.
figures() {
    local target=$1 logs=("$work/$1.log") total=0 count line
    [ -n "$runs" ] && [ "$jobs" -gt 1 ] && logs=("$work/$target.run"/fuzz-*.log)
    for log in "${logs[@]}"; do
        count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        total=$((total + ${count:-0}))
    done
    local wall=$(($(cat "$work/$target.end") - started))
    line=$(grep -ah -oE 'cov: [0-9]+ ft: [0-9]+' "${logs[@]}" | tail -1)
    printf '%s %s %s %s' "$total" "$wall" "$((total / (wall > 0 ? wall : 1)))" "${line:-cov: ? ft: ?}"
}

failed=0
for target in "${targets[@]}"; do
    rc=$(cat "$work/$target.rc")
    read -r total wall rate coverage <<<"$(figures "$target")"
    found=$(find "$artifacts/$target" -type f | wc -l)
    if [ -n "$runs" ]; then
        printf '%-16s %10s inputs in %5ss (%s/s)  %s  exit %s  %s new crash/hang inputs\n' \
            "$target" "$total" "$wall" "$rate" "$coverage" "$rc" "$found"
    else
        printf '%-16s %10s inputs  exit %s  %s new crash/hang inputs\n' "$target" "$total" "$rc" \
            "$found"
    fi
    if [ "$rc" != 0 ] || [ "$found" != 0 ]; then
        failed=1
        grep -ahE 'ERROR|VIOLATION|SUMMARY|runtime error|timeout|out-of-memory|#[0-9]+ 0x' \
            "$work/$target.log" "$work/$target.run"/fuzz-*.log 2>/dev/null | head -30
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
