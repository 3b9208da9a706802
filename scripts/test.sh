#!/usr/bin/env bash
# Installs what is missing, then checks the formatting (clang-format-14), runs every test: the
# normal build (build/), clang-tidy over the sources (scripts/tidy.sh), the ASan+UBSan build
# (build-asan/), the ThreadSanitizer build (build-tsan/) of the tests that decode on worker threads
# and, when present, the fuzzers. The build trees and the sanitizers' settings are the presets in
# CMakePresets.json. Exits non-zero if any step fails; later steps still run so that one failure
# does not hide another.
#
# KESTRUNE_TIDY_BASE=REV has clang-tidy check only the sources changed against the git revision
# REV (as CI does, see .ci/run); unset, it checks every source.
#
# Everything runs, the tests labelled large included; `ctest --preset quick` (or
# `ctest --test-dir build -LE large`) is the quick loop while working.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# git lists what changed for clang-tidy against a revision; a fresh machine may lack it.
test_packages=(git clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 xvfb xauth)
if [ -f "$KESTRUNE_ROOT/packaging/test-dependencies.txt" ]; then
    while read -r package; do
        package="${package%%#*}"
        package="${package//[[:space:]]/}"
        [ -n "$package" ] && test_packages+=("$package")
    done <"$KESTRUNE_ROOT/packaging/test-dependencies.txt"
fi
install_packages "${KESTRUNE_BUILD_PACKAGES[@]}" "${test_packages[@]}" || exit 1

failed=()

# Any difference between a source and what clang-format-14 makes of it fails the run. The sources
# are found on disk, so that a tree without its git history (an unpacked tarball) is checked too.
note "format: clang-format-14 --dry-run --Werror"
(cd "$KESTRUNE_ROOT" &&
    find app ui archive decode tests fuzz bench -name '*.cpp' -o -name '*.h' | sort |
    xargs clang-format-14 --dry-run --Werror) ||
    failed+=("format")

# Window tests choose the offscreen platform themselves; a virtual X server covers any test or tool
# that wants a real display on a machine without one.
with_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

# run_pass NAME PRESET [ctest options...]: builds the preset's tree and runs its test preset.
run_pass() {
    local name="$1" preset="$2"
    shift 2
    note "$name: building the $preset preset"
    if ! configure_and_build "$preset"; then
        failed+=("$name build")
        return
    fi
    note "$name: ctest"
    (cd "$KESTRUNE_ROOT" && with_display ctest --preset "$preset" -j"$(nproc)" "$@") ||
        failed+=("$name tests")
}

run_pass "normal" normal

# On the normal build's compile commands, and the files Qt generates there.
note "tidy: scripts/tidy.sh ${KESTRUNE_TIDY_BASE:-over every source}"
(cd "$KESTRUNE_ROOT" && bash scripts/tidy.sh ${KESTRUNE_TIDY_BASE:+"$KESTRUNE_TIDY_BASE"}) ||
    failed+=("tidy")

# The asan test preset checks leaks with whole allocation stacks (Qt itself is built without frame
# pointers) so that the suppressions of Qt's own leaks in scripts/lsan.supp match; printing the
# used suppressions would end up in the standard error that the command-line tests compare.
run_pass "sanitizers" asan

# ThreadSanitizer over the tests that decode on worker threads, the window's runs among them. Qt's
# own locks are invisible to it, which is why the worker pool is built on the standard library's,
# and a window's job hands its run's reports over through a queue of its own.
tsan_tests=()
for name in tst_workerpool tst_readahead tst_pipedsource tst_parallel tst_entrysizes tst_extraction tst_hostile tst_writefaults tst_commandline tst_commandlinemodes \
    tst_outputsafety tst_trust tst_rescue tst_selection tst_sessionreports \
    tst_consoleprogress tst_runjob tst_contentsview tst_mainwindow tst_extractionflow tst_testflow \
    tst_rescuewindow tst_desktoplaunch; do
    [ -f "$KESTRUNE_ROOT/tests/$name.cpp" ] && tsan_tests+=("$name")
done
note "threads: building the tsan preset"
if configure_and_build tsan -- kestrune "${tsan_tests[@]}"; then
    note "threads: ctest"
    regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
    # A suite that fails here runs once more: the sanitizer's runtime slows and reorders everything,
    # and a failure seen once stays in the log for a look, while one that repeats fails the run.
    (cd "$KESTRUNE_ROOT" && ctest --preset tsan -j"$(nproc)" -R "$regex" --repeat until-pass:2) ||
        failed+=("threads tests")
else
    failed+=("threads build")
fi

if [ -f "$KESTRUNE_ROOT/fuzz/run-fuzzers.sh" ]; then
    note "fuzzers: fuzz/run-fuzzers.sh"
    (cd "$KESTRUNE_ROOT" && bash fuzz/run-fuzzers.sh) || failed+=("fuzzers")
fi

if [ "${#failed[@]}" -gt 0 ]; then
    note "FAILED: ${failed[*]}"
    exit 1
fi
note "all tests passed"
