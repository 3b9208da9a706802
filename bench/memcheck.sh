#!/bin/bash
# Peak memory of kestrune on single large entries, against its idle footprint (kestrune on an empty
# archive). The target: less than 64 MiB above idle whatever the entry's size.
#
#   large-stored   one stored entry of 2.2 GiB (a sparse archive), then a small file
#   large-zlib     one zlib chunk of about 2 MB that inflates to 2.2 GiB
#   large-gzip     one gzip chunk whose payload is itself 1 GiB (random bytes)
#
#   bench/memcheck.sh [--no-build] [IDLE_RSS_KIB]
# Needs about 3.5 GB free in BENCH_DIR (default /tmp/kestrune-bench); outputs are removed.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
BENCH_DIR=${BENCH_DIR:-/tmp/kestrune-bench}
LIMIT_MIB=64

if [ "${1:-}" = --no-build ]; then
    shift
else
    [ -x /usr/bin/time ] || apt-get install -y time >/dev/null
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j"$(nproc)" --target kestrune make-bench-archives >/dev/null
fi
KESTRUNE=$BUILD_DIR/kestrune
LARGE=$BENCH_DIR/large
OUT=$BENCH_DIR/large-out
mkdir -p "$LARGE"

STAMP=$(cat "$ROOT/bench/make_bench_archives.cpp" "$ROOT/tests/support/archivewriter.cpp" | md5sum | cut -c1-12)
if [ "$(cat "$LARGE/stamp" 2>/dev/null)" != "$STAMP" ]; then
    echo "== Writing the large-entry archives into $LARGE"
    rm -f "$LARGE/stamp"
    "$BUILD_DIR/bench/make-bench-archives" large "$LARGE"
    echo "$STAMP" >"$LARGE/stamp"
fi

# peak KIND ARGS...: runs kestrune once under /usr/bin/time -v; prints its peak RSS in KiB.
peak() {
    rm -rf "$OUT"
    mkdir -p "$OUT"
    if ! /usr/bin/time -v -o "$BENCH_DIR/memcheck-time.txt" "$KESTRUNE" "$@" -d "$OUT" \
        >/dev/null 2>"$BENCH_DIR/memcheck-stderr.txt"; then
        echo "FAILED: kestrune $*" >&2
        cat "$BENCH_DIR/memcheck-stderr.txt" >&2
        exit 1
    fi
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$BENCH_DIR/memcheck-time.txt"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

IDLE=${1:-$(peak -s "$LARGE/empty.wpress")}
echo "== Large entries: peak RSS against the idle footprint of $(mib "$IDLE") MiB (target: < $LIMIT_MIB MiB above)"
printf '%-14s %14s %9s %9s %9s %s\n' archive "output bytes" seconds "RSS MiB" "above" verdict
status=0
for name in large-stored large-zlib large-gzip; do
    start=$(date +%s%N)
    rss=$(peak -s "$LARGE/$name.wpress")
    seconds=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
    output=$OUT/$name/media/$name.bin
    bytes=$(stat -c %s "$output" 2>/dev/null || echo missing)
    above=$((rss - IDLE))
    verdict=ok
    [ "$above" -lt $((LIMIT_MIB * 1024)) ] || { verdict="OVER $LIMIT_MIB MiB"; status=1; }
    [ -f "$OUT/$name/media/after.txt" ] || [ "$name" != large-stored ] || { verdict="missing after.txt"; status=1; }
    printf '%-14s %14s %9s %9s %9s %s\n' "$name" "$bytes" "$seconds" "$(mib "$rss")" "$(mib "$above")" "$verdict"
    rm -rf "$OUT"
done
exit $status
