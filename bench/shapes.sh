#!/bin/bash
# The shapes of a typical site backup against their targets: one database dump in bzip2 (90 MB)
# and in zlib (275 MB) on every core, with a row of job counts each, and the best speed-up this
# machine allows the zlib dump (its start and exit, and how much cores slow each other when all of
# them decode); a 120 MB bzip2 dump alone and
# after a WordPress core's 2,568 files, on one core and on every core; 300 one-chunk bzip2 files;
# inflate on one core against igzip and libdeflate-gunzip on the same dump as one gzip stream; the
# plain and encrypted site (bench/run.sh's) tested and written to standard output, at the default
# job count against one thread; a small zlib site on two cores against tar; and 40,000 small
# stored files against tar. Each target is printed with met or missed.
#
#   bench/shapes.sh [--no-build]
#   KESTRUNE=/path/to/kestrune bench/shapes.sh --no-build   time another build
#   KESTRUNE_BEFORE=/path/to/old/kestrune bench/shapes.sh   time an older build too: each row for
#                                        it (before), then for this one (after), back to back; the
#                                        targets are judged for this one, the older figure beside
#   SHAPES_DIR=/tmp/other bench/shapes.sh   the shapes in another folder (default BENCH_DIR/shapes)
# Every row uses only -q -t -O -l -d -s -j and -p, which every build has. Needs igzip (Debian
# package isal) and libdeflate-gunzip (libdeflate-tools): installed when missing. The plain and
# encrypted rows need bench/run.sh's site archives in BENCH_DIR.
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

# The builds timed, the older first; N is the index of the one the targets are for.
BUILDS=(${KESTRUNE_BEFORE:+"$KESTRUNE_BEFORE"} "$KESTRUNE")
N=$((${#BUILDS[@]} - 1))
TAGS=("")
[ "$N" = 1 ] && TAGS=("before " "after  ")

SHAPES=${SHAPES_DIR:-$BENCH_DIR/shapes}
OUT=$BENCH_DIR/shapes-out
mkdir -p "$SHAPES"
STAMP=$(cat "$ROOT/bench/make_bench_archives.cpp" "$ROOT/tests/support/archivewriter.cpp" | md5sum | cut -c1-12)
if [ "$(cat "$SHAPES/stamp" 2>/dev/null)" != "$STAMP" ]; then
    echo "== Writing the shapes into $SHAPES"
    rm -f "$SHAPES/stamp"
    "$BUILD_DIR/bench/make-bench-archives" shapes "$SHAPES" >/dev/null
    tar cf "$SHAPES/host.tar" -C "$SHAPES/tree-host" .
    tar cf "$SHAPES/small-plain.tar" -C "$SHAPES/tree-small-plain" .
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
verdict() {
    awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
        ok = op == ">=" ? v >= t : op == "<" ? v < t : v <= t
        print (ok ? "met" : "MISSED") }'
}
# was FIGURES...: the new build's figure (the last), with the older one's beside it when two are
# timed.
was() { [ $# = 2 ] && printf '%s (before %s)' "$2" "$1" || printf '%s' "$1"; }
warm() { cat "$@" >/dev/null; }

CORES=$(nproc)
WANT=$(awk -v c="$CORES" 'BEGIN { printf "%.1f", 0.6 * c }')
TARGETS=()
echo "== Shapes: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), median of $RUNS;$(uptime | sed 's/.*\(load average\)/ \1/')"
if [ "$N" = 1 ]; then
    echo "   before: $KESTRUNE_BEFORE"
    echo "   after:  $KESTRUNE"
else
    echo "   kestrune: $KESTRUNE"
fi

# Each build's start and exit: a test run of an empty archive.
warm "$SHAPES/empty.wpress"
START=()
for b in "${!BUILDS[@]}"; do
    measure "${BUILDS[$b]}" -q -t "$SHAPES/empty.wpress"
    START[$b]=$BEST
done

# The dumps at 1, 2, 4, 8 and every core: the speed-up over one thread must not fall.
for dump in dump-bzip2 dump-zlib; do
    warm "$SHAPES/$dump.wpress"
    SPEEDUP=() FALLS=()
    for b in "${!BUILDS[@]}"; do
        row=$(printf '%s%-12s -t' "${TAGS[$b]}" "$dump")
        declare -A AT=()
        for jobs in 1 2 4 8 "$CORES"; do
            measure "${BUILDS[$b]}" -q -t -j "$jobs" "$SHAPES/$dump.wpress"
            AT[$jobs]=$BEST
            row+=$(printf '  -j%s %6s s' "$jobs" "$BEST")
        done
        echo "$row"
        SPEEDUP[$b]=$(ratio "${AT[1]}" "${AT[$CORES]}")x
        FALLS[$b]=$(awk -v a="${AT[1]}" -v b="${AT[2]}" -v c="${AT[4]}" -v d="${AT[8]}" -v e="${AT[$CORES]}" \
            'BEGIN { print (b > a * 1.05 || c > b * 1.05 || d > c * 1.05 || e > d * 1.05) ? "falls" : "never falls" }')
        [ "$dump" = dump-zlib ] && ZLIB_J1[$b]=${AT[1]}
        unset AT
    done
    TARGETS+=("$dump -t speed-up over -j1: $(was "${SPEEDUP[@]}"), target >= ${WANT}x ($(verdict "${SPEEDUP[$N]%x}" ">=" "$WANT")); as jobs are added it $(was "${FALLS[@]}")")
done

# What this machine itself allows the zlib dump on every core: a run's start and exit (an empty
# archive), and the time of a one-thread run while a copy of it runs on every other core too, where
# the cores slow each other (caches, memory, cores that a virtual machine's share). Spread
# perfectly, a run on every core takes the start and that loaded work divided by the cores: the
# best speed-up over -j1 that any build could show here.
warm "$SHAPES/dump-zlib.wpress"
start_time=${START[$N]}
alone_time=${ZLIB_J1[$N]}
# shellcheck disable=SC2016
measure bash -c 'for ((i = 0; i < $1; i++)); do "$2" -q -t -j 1 "$3" & done; wait' - \
    "$CORES" "$KESTRUNE" "$SHAPES/dump-zlib.wpress"
loaded_time=$BEST
CEILING=$(awk -v s="$start_time" -v a="$alone_time" -v l="$loaded_time" -v c="$CORES" \
    'BEGIN { printf "%.1f", a / (s + (l - s) / c) }')
echo "$(printf '%-12s ceiling: start and exit %6s s; -j1 alone %6s s, beside %s more %6s s: at best %sx' \
    dump-zlib "$start_time" "$alone_time" "$((CORES - 1))" "$loaded_time" "$CEILING")"
TARGETS+=("dump-zlib -t, the best speed-up this machine allows (start and exit, cores that slow each other): ${CEILING}x")

# The same 120 MB bzip2 dump alone and after a WordPress core's 2,568 files: what the earlier
# entries teach the run must not change how well the dump spreads over the cores. The dump's own
# time in the second archive is that archive's less the core's files alone (core-bzip2), so that
# the small files, which spread less, do not count against it; that difference holds no start and
# exit of a run, so the dump alone is timed less a run's start and exit too (an empty archive's).
warm "$SHAPES/dump-bzip2-alone.wpress" "$SHAPES/core-dump-bzip2.wpress" "$SHAPES/core-bzip2.wpress"
ALONE=() SPREAD=()
for b in "${!BUILDS[@]}"; do
    declare -A ONE=() ALL=()
    start=${START[$b]}
    for archive in dump-bzip2-alone core-dump-bzip2 core-bzip2; do
        measure "${BUILDS[$b]}" -q -t -j 1 "$SHAPES/$archive.wpress"
        ONE[$archive]=$BEST
        measure "${BUILDS[$b]}" -q -t -j "$CORES" "$SHAPES/$archive.wpress"
        ALL[$archive]=$BEST
        echo "$(printf '%s%-16s -t  -j1 %6s s  -j%s %6s s  speed-up %5sx' "${TAGS[$b]}" "$archive" "${ONE[$archive]}" "$CORES" "$BEST" "$(ratio "${ONE[$archive]}" "$BEST")")"
    done
    alone=$(ratio "${ONE[dump-bzip2-alone]}" "${ALL[dump-bzip2-alone]}")
    own=$(awk -v a="${ONE[dump-bzip2-alone]}" -v c="${ALL[dump-bzip2-alone]}" -v s="$start" \
        'BEGIN { if (c - s > 0) printf "%.2f", (a - s) / (c - s); else print "0" }')
    within=$(awk -v a="${ONE[core-dump-bzip2]}" -v b="${ONE[core-bzip2]}" -v c="${ALL[core-dump-bzip2]}" -v d="${ALL[core-bzip2]}" \
        'BEGIN { if (c - d > 0) printf "%.2f", (a - b) / (c - d); else print "0" }')
    echo "$(printf '%s%-16s the dump after the core files: speed-up %5sx (alone %5sx; both less a start and exit of %s s)' "${TAGS[$b]}" core-dump-bzip2 "$within" "$own" "$start")"
    ALONE[$b]=${alone}x
    SPREAD[$b]=$(awk -v a="$own" -v c="$within" \
        'BEGIN { hi = a > c ? a : c; lo = a > c ? c : a; printf "%.0f%%", (lo > 0 ? (hi / lo - 1) * 100 : 999) }')
    unset ONE ALL
done
TARGETS+=("a 120 MB bzip2 dump alone, speed-up over -j1: $(was "${ALONE[@]}"), target >= ${WANT}x ($(verdict "${ALONE[$N]%x}" ">=" "$WANT"))")
TARGETS+=("the same dump after a WordPress core's files and alone, its speed-ups apart by: $(was "${SPREAD[@]}"), target < 15% ($(verdict "${SPREAD[$N]%\%}" "<" 15))")

warm "$SHAPES/single-bzip2.wpress"
SPEEDUP=()
for b in "${!BUILDS[@]}"; do
    measure "${BUILDS[$b]}" -q -j 1 -s "$SHAPES/single-bzip2.wpress" -d "$OUT"
    single1=$BEST
    measure "${BUILDS[$b]}" -q -s "$SHAPES/single-bzip2.wpress" -d "$OUT"
    SPEEDUP[$b]=$(ratio "$single1" "$BEST")x
    echo "$(printf '%s%-12s extract  -j1 %6s s  default %6s s' "${TAGS[$b]}" single-bzip2 "$single1" "$BEST")"
done
TARGETS+=("300 one-chunk bzip2 files, speed-up over -j1: $(was "${SPEEDUP[@]}"), target >= ${WANT}x ($(verdict "${SPEEDUP[$N]%x}" ">=" "$WANT"))")

warm "$SHAPES/dump.sql.gz"
measure igzip -dc "$SHAPES/dump.sql.gz"
igzip_time=$BEST
measure libdeflate-gunzip -c "$SHAPES/dump.sql.gz"
libdeflate_time=$BEST
AGAINST=()
for b in "${!BUILDS[@]}"; do
    AGAINST[$b]=$(ratio "${ZLIB_J1[$b]}" "$igzip_time")
    echo "$(printf '%s%-12s one core: kestrune -t -j1 %6s s, igzip -dc %6s s, libdeflate-gunzip -c %6s s' "${TAGS[$b]}" dump-zlib "${ZLIB_J1[$b]}" "$igzip_time" "$libdeflate_time")"
done
TARGETS+=("inflate on one core against igzip -dc: $(was "${AGAINST[@]}"), target <= 1.30 ($(verdict "${AGAINST[$N]}" "<=" 1.30))")

for name in plain encrypted; do
    archive=$BENCH_DIR/site-$name.wpress
    [ -f "$archive" ] || { echo "   (no $archive: run bench/run.sh first for the $name rows)"; continue; }
    password=()
    [ "$name" = encrypted ] && password=(-p "$PASSWORD")
    warm "$archive"
    for mode in -t -O -l; do
        SLOWER=()
        for b in "${!BUILDS[@]}"; do
            measure "${BUILDS[$b]}" -q -j 1 "$mode" "${password[@]}" "$archive"
            one=$BEST
            measure "${BUILDS[$b]}" -q "$mode" "${password[@]}" "$archive"
            SLOWER[$b]=$(ratio "$BEST" "$one")
            echo "$(printf '%s%-12s %s  -j1 %6s s  default %6s s' "${TAGS[$b]}" "site-$name" "$mode" "$one" "$BEST")"
        done
        TARGETS+=("site-$name $mode, default over -j1: $(was "${SLOWER[@]}"), target <= 1.10 ($(verdict "${SLOWER[$N]}" "<=" 1.10))")
    done
done

warm "$SHAPES/host-zlib.wpress" "$SHAPES/host.tar"
measure taskset -c 0,1 tar xf "$SHAPES/host.tar" -C "$OUT"
tar_time=$BEST
AGAINST=()
for b in "${!BUILDS[@]}"; do
    measure taskset -c 0,1 "${BUILDS[$b]}" -q -s "$SHAPES/host-zlib.wpress" -d "$OUT"
    AGAINST[$b]=$(ratio "$BEST" "$tar_time")
    echo "$(printf '%s%-12s two cores (taskset -c 0,1): kestrune %6s s, tar xf %6s s' "${TAGS[$b]}" host-zlib "$BEST" "$tar_time")"
done
TARGETS+=("a zlib site on two cores against tar xf: $(was "${AGAINST[@]}"), target <= 1.20 ($(verdict "${AGAINST[$N]}" "<=" 1.20))")

# 40,000 stored files of 300 bytes to 4 KB: the cost of an entry, headers and files made, against
# tar making the same files.
warm "$SHAPES/small-plain.wpress" "$SHAPES/small-plain.tar"
measure tar xf "$SHAPES/small-plain.tar" -C "$OUT"
tar_time=$BEST
AGAINST=()
for b in "${!BUILDS[@]}"; do
    measure "${BUILDS[$b]}" -q -s "$SHAPES/small-plain.wpress" -d "$OUT"
    AGAINST[$b]=$(ratio "$BEST" "$tar_time")
    echo "$(printf '%s%-12s extract  default %6s s, tar xf %6s s' "${TAGS[$b]}" small-plain "$BEST" "$tar_time")"
done
TARGETS+=("40,000 small plain entries against tar xf: $(was "${AGAINST[@]}"), target <= 1.10 ($(verdict "${AGAINST[$N]}" "<=" 1.10))")

printf '%s\n' "${TARGETS[@]}"
