#!/usr/bin/env bash
# Installs what is missing, then runs every test: the normal build (build/), the ASan+UBSan build
# (build-asan/) and, when present, the fuzzers. Exits non-zero if any step fails; later steps still
# run so that one failure does not hide another.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

test_packages=(clang-14 libclang-rt-14-dev xvfb xauth)
if [ -f "$KESTRUNE_ROOT/packaging/test-dependencies.txt" ]; then
    while read -r package; do
        package="${package%%#*}"
        package="${package//[[:space:]]/}"
        [ -n "$package" ] && test_packages+=("$package")
    done <"$KESTRUNE_ROOT/packaging/test-dependencies.txt"
fi
install_packages "${KESTRUNE_BUILD_PACKAGES[@]}" "${test_packages[@]}" || exit 1

failed=()

# Window tests choose the offscreen platform themselves; a virtual X server covers any test or tool
# that wants a real display on a machine without one.
with_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

# run_pass NAME DIR [cmake options...]; ctest runs with the variables of test_environment added.
test_environment=()
run_pass() {
    local name="$1" dir="$2"
    shift 2
    note "$name: building $dir"
    if ! configure_and_build "$dir" "$@"; then
        failed+=("$name build")
        return
    fi
    note "$name: ctest"
    with_display env "${test_environment[@]}" \
        ctest --test-dir "$KESTRUNE_ROOT/$dir" --output-on-failure -j"$(nproc)" ||
        failed+=("$name tests")
}

run_pass "normal" build

# Leak checks need whole allocation stacks (Qt itself is built without frame pointers) so that the
# suppressions of Qt's own leaks match; printing the used suppressions would end up in the
# standard error that the command-line tests compare.
test_environment=(
    "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    "LSAN_OPTIONS=suppressions=$KESTRUNE_ROOT/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
)
run_pass "sanitizers" build-asan -DKESTRUNE_SANITIZE=ON
test_environment=()

# ThreadSanitizer over the tests that decode on worker threads. Qt's own locks are invisible to it,
# which is why the worker pool is built on the standard library's.
tsan_tests=()
for name in tst_parallel tst_extraction tst_hostile tst_writefaults tst_commandline tst_commandlinemodes; do
    [ -f "$KESTRUNE_ROOT/tests/$name.cpp" ] && tsan_tests+=("$name")
done
note "threads: building build-tsan"
if configure_and_build build-tsan -DKESTRUNE_TSAN=ON -- kestrune "${tsan_tests[@]}"; then
    note "threads: ctest"
    regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
    env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=$KESTRUNE_ROOT/scripts/tsan.supp" \
        ctest --test-dir "$KESTRUNE_ROOT/build-tsan" --output-on-failure -j"$(nproc)" -R "$regex" ||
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
