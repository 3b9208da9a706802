#!/bin/bash
# The shapes of a typical site backup against their targets: one database dump in bzip2 (90 MB)
# and in zlib (275 MB) on every core, with a row of job counts each; 300 one-chunk bzip2 files;
# inflate on one core against igzip and libdeflate-gunzip on the same dump as one gzip stream; the
# plain and encrypted site (bench/run.sh's) tested and written to standard output, at the default
# job count against one thread; and a small zlib site on two cores against tar. Each target is
# printed with met or missed.
#
#   bench/shapes.sh [--no-build]
#   KESTRUNE=/path/to/kestrune bench/shapes.sh --no-build   time another build
# Needs igzip (Debian package isal) and libdeflate-gunzip (libdeflate-tools): installed when
# missing. The plain and encrypted rows need bench/run.sh's site archives in BENCH_DIR.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
BENCH_DIR=${BENCH_DIR:-/tmp/kestrune-bench}
RUNS=${RUNS:-3}
PASSWORD=bench-password

if [ "${1:-}" != --no-build ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j"$(nproc)" --target kestrune make-bench-archives >/dev/null
fi
KESTRUNE=${KESTRUNE:-$BUILD_DIR/kestrune}
for tool in igzip:isal libdeflate-gunzip:libdeflate-tools time:time; do
    command -v "${tool%%:*}" >/dev/null || [ -x "/usr/bin/${tool%%:*}" ] ||
        apt-get install -y "${tool#*:}" >/dev/null
done

SHAPES=$BENCH_DIR/shapes
OUT=$BENCH_DIR/shapes-out
mkdir -p "$SHAPES"
STAMP=$(cat "$ROOT/bench/make_bench_archives.cpp" "$ROOT/tests/support/archivewriter.cpp" | md5sum | cut -c1-12)
if [ "$(cat "$SHAPES/stamp" 2>/dev/null)" != "$STAMP" ]; then
    echo "== Writing the shapes into $SHAPES"
    rm -f "$SHAPES/stamp"
    "$BUILD_DIR/bench/make-bench-archives" shapes "$SHAPES" >/dev/null
    tar cf "$SHAPES/host.tar" -C "$SHAPES/tree-host" .
    echo "$STAMP" >"$SHAPES/stamp"
fi

# measure CMD...: median wall time of RUNS runs in BEST (seconds); the output folder is emptied
# and pending writes synced before each run, untimed; the command's standard output is dropped.
measure() {
    local run t0 t1 times=()
    for ((run = 0; run < RUNS; run++)); do
        rm -rf "$OUT"
        mkdir -p "$OUT"
        sync
        t0=$(date +%s%N)
        if ! "$@" >/dev/null 2>"$BENCH_DIR/shapes-stderr.txt"; then
            echo "FAILED: $*" >&2
            cat "$BENCH_DIR/shapes-stderr.txt" >&2
            exit 1
        fi
        t1=$(date +%s%N)
        times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
    done
    BEST=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    rm -rf "$OUT"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = op == ">=" ? v >= t : v <= t; print (ok ? "met" : "MISSED") }'; }
warm() { cat "$@" >/dev/null; }

CORES=$(nproc)
WANT=$(awk -v c="$CORES" 'BEGIN { printf "%.1f", 0.6 * c }')
TARGETS=()
echo "== Shapes: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), median of $RUNS;$(uptime | sed 's/.*\(load average\)/ \1/')"
echo "   kestrune: $KESTRUNE"

# The dumps at 1, 2, 4, 8 and every core: the speed-up over one thread must not fall.
for dump in dump-bzip2 dump-zlib; do
    warm "$SHAPES/$dump.wpress"
    row=$(printf '%-12s -t' "$dump")
    declare -A AT=()
    for jobs in 1 2 4 8 "$CORES"; do
        measure "$KESTRUNE" -q -t -j "$jobs" "$SHAPES/$dump.wpress"
        AT[$jobs]=$BEST
        row+=$(printf '  -j%s %6s s' "$jobs" "$BEST")
    done
    echo "$row"
    speedup=$(ratio "${AT[1]}" "${AT[$CORES]}")
    falls=$(awk -v a="${AT[1]}" -v b="${AT[2]}" -v c="${AT[4]}" -v d="${AT[8]}" -v e="${AT[$CORES]}" \
        'BEGIN { print (b > a * 1.05 || c > b * 1.05 || d > c * 1.05 || e > d * 1.05) ? "falls" : "never falls" }')
    TARGETS+=("$dump -t speed-up over -j1: ${speedup}x, target >= ${WANT}x ($(verdict "$speedup" ">=" "$WANT")); as jobs are added it $falls")
    [ "$dump" = dump-zlib ] && ZLIB_J1=${AT[1]}
    unset AT
done

warm "$SHAPES/single-bzip2.wpress"
measure "$KESTRUNE" -q -j 1 -s "$SHAPES/single-bzip2.wpress" -d "$OUT"
single1=$BEST
measure "$KESTRUNE" -q -s "$SHAPES/single-bzip2.wpress" -d "$OUT"
speedup=$(ratio "$single1" "$BEST")
echo "$(printf '%-12s extract  -j1 %6s s  default %6s s' single-bzip2 "$single1" "$BEST")"
TARGETS+=("300 one-chunk bzip2 files, speed-up over -j1: ${speedup}x, target >= ${WANT}x ($(verdict "$speedup" ">=" "$WANT"))")

warm "$SHAPES/dump.sql.gz"
measure igzip -dc "$SHAPES/dump.sql.gz"
igzip_time=$BEST
measure libdeflate-gunzip -c "$SHAPES/dump.sql.gz"
libdeflate_time=$BEST
against=$(ratio "$ZLIB_J1" "$igzip_time")
echo "$(printf '%-12s one core: kestrune -t -j1 %6s s, igzip -dc %6s s, libdeflate-gunzip -c %6s s' dump-zlib "$ZLIB_J1" "$igzip_time" "$libdeflate_time")"
TARGETS+=("inflate on one core against igzip -dc: ${against}, target <= 1.30 ($(verdict "$against" "<=" 1.30))")

for name in plain encrypted; do
    archive=$BENCH_DIR/site-$name.wpress
    [ -f "$archive" ] || { echo "   (no $archive: run bench/run.sh first for the $name rows)"; continue; }
    password=()
    [ "$name" = encrypted ] && password=(-p "$PASSWORD")
    warm "$archive"
    for mode in -t -O -l; do
        measure "$KESTRUNE" -q -j 1 "$mode" "${password[@]}" "$archive"
        one=$BEST
        measure "$KESTRUNE" -q "$mode" "${password[@]}" "$archive"
        slower=$(ratio "$BEST" "$one")
        echo "$(printf '%-12s %s  -j1 %6s s  default %6s s' "site-$name" "$mode" "$one" "$BEST")"
        TARGETS+=("site-$name $mode, default over -j1: ${slower}, target <= 1.10 ($(verdict "$slower" "<=" 1.10))")
    done
done

warm "$SHAPES/host-zlib.wpress" "$SHAPES/host.tar"
measure taskset -c 0,1 tar xf "$SHAPES/host.tar" -C "$OUT"
tar_time=$BEST
measure taskset -c 0,1 "$KESTRUNE" -q -s "$SHAPES/host-zlib.wpress" -d "$OUT"
against=$(ratio "$BEST" "$tar_time")
echo "$(printf '%-12s two cores (taskset -c 0,1): kestrune %6s s, tar xf %6s s' host-zlib "$BEST" "$tar_time")"
TARGETS+=("a zlib site on two cores against tar xf: ${against}, target <= 1.20 ($(verdict "$against" "<=" 1.20))")

printf '%s\n' "${TARGETS[@]}"
