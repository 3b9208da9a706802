#!/bin/bash
# Extraction benchmark: builds Release, writes a site of about 20000 files (1.2 GB) as five archives
# and as a tar of the same tree, three unusual shapes (one entry of 4,000,000 one-byte zlib chunks,
# the same in bzip2, and 120,000 files of a few hundred bytes) each with a tar of its tree, then
# times kestrune against the nearest limits on the same data: cat of the archive, GNU tar
# extracting the tree, kestrune --jobs 1, and openssl decrypting a same-size file, and each archive
# once more read from a pipe (cat archive | kestrune -), against the file; then --rescue of
# four of the archives against their extraction, -l --sizes against -t on every shape, and the
# cost of the space check before an extraction.
#
#   bench/run.sh                         default size
#   SCALE=0.1 bench/run.sh               a tenth of the files, of the large ones and of the tiny
#                                        chunks (the 120,000 small files stay)
#   BENCH_DIR=/data/bench RUNS=5 bench/run.sh
#   MEMCHECK=0 bench/run.sh              skip the large-entry memory check (bench/memcheck.sh)
#   SHAPES=0 bench/run.sh                skip the site-backup shapes and their targets
#                                        (bench/shapes.sh)
#   KESTRUNE=/path/to/kestrune bench/run.sh   time another build on the same archives
#
# Needs cmake, a compiler, GNU tar, openssl and /usr/bin/time (Debian package "time").
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
BENCH_DIR=${BENCH_DIR:-/tmp/kestrune-bench}
SCALE=${SCALE:-1}
RUNS=${RUNS:-3}
MEMCHECK=${MEMCHECK:-1}
SHAPES=${SHAPES:-1}
PASSWORD=bench-password

if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time is missing; installing the Debian package \"time\"" >&2
    apt-get install -y time >/dev/null
fi

echo "== Build (Release) in $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target kestrune make-bench-archives >/dev/null
KESTRUNE=${KESTRUNE:-$BUILD_DIR/kestrune}

mkdir -p "$BENCH_DIR"
cd "$BENCH_DIR"
STAMP="scale=$SCALE $(cat "$ROOT/bench/make_bench_archives.cpp" "$ROOT/tests/support/archivewriter.cpp" | md5sum | cut -c1-12)"
if [ "$(cat stamp 2>/dev/null)" != "$STAMP" ]; then
    echo "== Writing the archives into $BENCH_DIR (SCALE=$SCALE)"
    rm -f stamp site.tar tiny.tar small.tar aes-*.bin
    start=$(date +%s)
    "$BUILD_DIR/bench/make-bench-archives" site "$BENCH_DIR" "$SCALE"
    tar cf site.tar -C tree .
    tar cf tiny.tar -C tree-tiny .
    tar cf small.tar -C tree-small .
    echo "   written in $(($(date +%s) - start)) s"
    echo "$STAMP" >stamp
else
    echo "== Reusing the archives in $BENCH_DIR (SCALE=$SCALE)"
fi

# openssl decrypts a file of the encrypted archive's size (a whole number of AES blocks).
KEY_HEX=$(printf %s "$PASSWORD" | sha1sum | cut -c1-32)00000000000000000000000000000000
IV_HEX=00000000000000000000000000000000
for name in encrypted encrypted-zlib; do
    size=$(stat -c %s "site-$name.wpress")
    if [ "$(stat -c %s "aes-$name.bin" 2>/dev/null)" != "$((size / 16 * 16))" ]; then
        cp "site-$name.wpress" "aes-$name.bin"
        truncate -s $((size / 16 * 16)) "aes-$name.bin"
    fi
done

OUT=$BENCH_DIR/out
JOBS_OPTION=0
"$KESTRUNE" --help | grep -- --jobs >/dev/null && JOBS_OPTION=1
STDIN_SOURCE=0
"$KESTRUNE" -l - <empty.wpress >/dev/null 2>&1 && STDIN_SOURCE=1
# The command that reads ARGS' archive from a pipe: cat ARCHIVE | kestrune ARGS, with - as the
# source among ARGS; cat's failure fails it too.
PIPED=(bash -c 'set -o pipefail; cat "$1" | "${@:2}"' piped)

# measure CMD...: median wall time of RUNS runs (seconds) and the largest peak RSS (KiB) in BEST and
# RSS. Before each run the output folder is emptied and pending writes are synced, untimed.
measure() {
    BEST=
    RSS=0
    local run t0 t1 seconds rss times=()
    for ((run = 0; run < RUNS; run++)); do
        rm -rf "$OUT"
        mkdir -p "$OUT"
        if [ -n "${PREPARE:-}" ]; then
            eval "$PREPARE"
        fi
        sync
        t0=$(date +%s%N)
        if ! /usr/bin/time -v -o "$BENCH_DIR/time.txt" "$@" >/dev/null 2>"$BENCH_DIR/stderr.txt"; then
            echo "FAILED: $*" >&2
            cat "$BENCH_DIR/stderr.txt" >&2
            exit 1
        fi
        t1=$(date +%s%N)
        seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$BENCH_DIR/time.txt")
        times+=("$seconds")
        [ "$rss" -gt "$RSS" ] && RSS=$rss
    done
    BEST=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    rm -rf "$OUT"
}

warm() { cat "$@" >/dev/null; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = op == ">=" ? v >= t : v <= t; print (ok ? "met" : "MISSED") }'; }

echo "== Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB RAM, $(uname -r)"
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'); median of $RUNS runs; output into $OUT (same disk)"
echo "   Caches cannot be dropped here: every input is read once with cat before it is timed,"
echo "   so all figures are for a warm page cache; pending writes are synced before each run."
[ "$JOBS_OPTION" = 1 ] && echo "   kestrune has --jobs: timed with --jobs 1 and with the default."
[ "$STDIN_SOURCE" = 1 ] && echo "   kestrune reads standard input: each archive also timed as cat archive | kestrune -."
TREE_BYTES=$(du -sb tree | cut -f1)
echo "   tree: $(find tree -type f | wc -l) files, $((TREE_BYTES / 1000000)) MB"

measure "$KESTRUNE" -s empty.wpress -d "$OUT"
IDLE_RSS=$RSS
echo "   idle footprint (kestrune on an empty archive): $(mib "$IDLE_RSS") MiB"

declare -A TAR_TIME TAR_RSS
for tarball in site tiny small; do
    warm "$tarball.tar"
    measure tar xf "$tarball.tar" -C "$OUT"
    TAR_TIME[$tarball]=$BEST
    TAR_RSS[$tarball]=$RSS
done

# row NAME J1_TIME J1_RSS TIME RSS: a line of the table for one way of reading the archive of the
# loop below (its size_mb, cat_time, tar_time and ssl_time).
row() {
    local line
    line=$(printf '%-20s %7s %7s %7s' "$1" "$size_mb" "$cat_time" "$tar_time")
    line+=$(printf ' %8s %8s %8s %8s %7s' "$2" "$(mib $(($3 - IDLE_RSS)))" \
        "$4" "$(mib $(($5 - IDLE_RSS)))" "$ssl_time")
    line+=$(printf ' %8s %8s %8s %8s %8s' "$(ratio "$4" "$tar_time")" \
        "$(ratio "$4" "$cat_time")" \
        "$( [ "$ssl_time" = - ] && echo - || ratio "$4" "$ssl_time")" \
        "$(ratio "$2" "$4")" "$(ratio "$2" "$tar_time")")
    ROWS+=("$line")
}
CORES=$(nproc)
declare -a ROWS OVER=() TARGETS=()
declare -A K1_TIME K_TIME
for name in plain zlib bzip2 encrypted-zlib encrypted tiny-zlib tiny-bzip2 small-files; do
    case $name in
    tiny-*) archive=$name.wpress tarball=tiny ;;
    small-files) archive=$name.wpress tarball=small ;;
    *) archive=site-$name.wpress tarball=site ;;
    esac
    tar_time=${TAR_TIME[$tarball]}
    password=()
    case $name in encrypted*) password=(-p "$PASSWORD") ;; esac
    warm "$archive"
    measure cat "$archive"
    cat_time=$BEST
    single_time=- single_rss=0
    if [ "$JOBS_OPTION" = 1 ]; then
        measure "$KESTRUNE" --jobs 1 -s "$archive" -d "$OUT" "${password[@]}"
        single_time=$BEST
        single_rss=$RSS
    fi
    measure "$KESTRUNE" -s "$archive" -d "$OUT" "${password[@]}"
    k_time=$BEST
    k_rss=$RSS
    K1_TIME[$name]=$single_time K_TIME[$name]=$k_time
    ssl_time=-
    if [ ${#password[@]} -gt 0 ]; then
        warm "aes-$name.bin"
        measure openssl enc -d -aes-256-cbc -K "$KEY_HEX" -iv "$IV_HEX" -nopad \
            -in "aes-$name.bin" -out "$OUT/aes.bin"
        ssl_time=$BEST
    fi
    size_mb=$(($(stat -c %s "$archive") / 1000000))
    row "$name" "$single_time" "$single_rss" "$k_time" "$k_rss"
    # The same archive from a pipe, as from a download: one pass, no seek, no size up front.
    pipe1_time=- pipe1_rss=0 pipe_time=- pipe_rss=0
    if [ "$STDIN_SOURCE" = 1 ]; then
        if [ "$JOBS_OPTION" = 1 ]; then
            measure "${PIPED[@]}" "$archive" "$KESTRUNE" --jobs 1 - -d "$OUT" "${password[@]}"
            pipe1_time=$BEST pipe1_rss=$RSS
        fi
        measure "${PIPED[@]}" "$archive" "$KESTRUNE" - -d "$OUT" "${password[@]}"
        pipe_time=$BEST pipe_rss=$RSS
        row "cat $name |" "$pipe1_time" "$pipe1_rss" "$pipe_time" "$pipe_rss"
        slower1=$(ratio "$pipe1_time" "$single_time") slower=$(ratio "$pipe_time" "$k_time")
        TARGETS+=("$name from a pipe over the file: --jobs 1 ${slower1} ($(verdict "$slower1" "<=" 1.05)), default ${slower} ($(verdict "$slower" "<=" 1.05)); target <= 1.05")
    fi
    # Memory: 64 MiB above idle; bzip2 may add 4 MiB for each decoding thread.
    limit=$((64 * 1024))
    case $name in *bzip2) limit=$((limit + 4 * 1024 * CORES)) ;; esac
    for rss in "$k_rss" "$single_rss" "$pipe1_rss" "$pipe_rss"; do
        if [ $((rss - IDLE_RSS)) -ge "$limit" ]; then
            OVER+=("$name: $(mib $((rss - IDLE_RSS))) MiB above idle (limit $(mib "$limit"))")
            break
        fi
    done
    case $name in
    bzip2)
        speedup=$(ratio "$single_time" "$k_time")
        want=$(awk -v c="$CORES" 'BEGIN { printf "%.1f", 0.6 * c }')
        TARGETS+=("bzip2 speed-up over --jobs 1: ${speedup}x, target >= ${want}x ($(verdict "$speedup" ">=" "$want"))") ;;
    tiny-*)
        slower=$(ratio "$k_time" "$single_time")
        TARGETS+=("$name default over --jobs 1: ${slower}, target <= 1.10 ($(verdict "$slower" "<=" 1.10))") ;;
    small-files)
        against=$(ratio "$k_time" "$tar_time")
        TARGETS+=("small-files default over tar xf: ${against}, target <= 1.10 ($(verdict "$against" "<=" 1.10))") ;;
    esac
    if [ "$name" != bzip2 ] && [ "${name#tiny-}" = "$name" ] && [ "$single_time" != - ]; then
        slower=$(ratio "$k_time" "$single_time")
        [ "$(verdict "$slower" "<=" 1.10)" = met ] || TARGETS+=("$name: default is ${slower}x the time of --jobs 1 (target <= 1.10)")
    fi
done

echo
echo "GNU tar xf from an uncompressed tar of the same tree: site ${TAR_TIME[site]} s, tiny ${TAR_TIME[tiny]} s, small ${TAR_TIME[small]} s (peak RSS $(mib "${TAR_RSS[small]}") MiB)"
echo "Times in seconds (median of $RUNS), memory in MiB above the idle footprint; sizes in MB (10^6 bytes)."
header=$(printf '%-20s %7s %7s %7s' archive MB cat tar)
header+=$(printf ' %8s %8s %8s %8s %7s' "k -j1" "mem -j1" kestrune mem openssl)
header+=$(printf ' %8s %8s %8s %8s %8s' "k/tar" "k/cat" "k/ssl" "j1/k" "j1/tar")
echo "$header"
printf '%s\n' "${ROWS[@]}"
if [ ${#OVER[@]} -gt 0 ]; then
    echo "Peak memory over its bound: ${OVER[*]}"
else
    echo "Peak memory stays within its bound for every archive (64 MiB above idle; bzip2: plus 4 MiB a core)."
fi
printf '%s\n' "${TARGETS[@]}"

# One entry chosen by a pattern against the whole archive: the rest is read past undecoded.
if "$KESTRUNE" --help | grep -q -- --to-stdout; then
    warm site-zlib.wpress
    measure "$KESTRUNE" -q -s site-zlib.wpress -d "$OUT"
    all_time=$BEST
    measure "$KESTRUNE" -q -s site-zlib.wpress -d "$OUT" wp-content/backups/database.sql
    one_time=$BEST
    measure "$KESTRUNE" -O site-zlib.wpress wp-content/backups/database.sql
    echo
    echo "site-zlib: everything $all_time s; database.sql alone $one_time s" \
        "($(ratio "$one_time" "$all_time") of everything); -O database.sql >/dev/null $BEST s"
fi

# A rescue of an intact archive against its extraction above: the same pipeline, so about the same
# time and memory at --jobs 1 and at the default.
if "$KESTRUNE" --help | grep -q -- --rescue; then
    echo
    echo "--rescue against the extraction above (times in seconds, memory in MiB above idle):"
    printf '%-15s %8s %8s %8s %8s %8s %8s %8s %8s\n' archive "k -j1" "r -j1" "mem -j1" kestrune \
        rescue mem "r/k -j1" "r/k"
    for name in zlib bzip2 encrypted-zlib encrypted; do
        password=()
        case $name in encrypted*) password=(-p "$PASSWORD") ;; esac
        warm "site-$name.wpress"
        rescue1_time=- rescue1_rss=0
        if [ "$JOBS_OPTION" = 1 ]; then
            measure "$KESTRUNE" --jobs 1 --rescue -s "site-$name.wpress" -d "$OUT" "${password[@]}"
            rescue1_time=$BEST rescue1_rss=$RSS
        fi
        measure "$KESTRUNE" --rescue -s "site-$name.wpress" -d "$OUT" "${password[@]}"
        printf '%-15s %8s %8s %8s %8s %8s %8s %8s %8s\n' "$name" "${K1_TIME[$name]}" "$rescue1_time" \
            "$(mib $((rescue1_rss - IDLE_RSS)))" "${K_TIME[$name]}" "$BEST" "$(mib $((RSS - IDLE_RSS)))" \
            "$(ratio "$rescue1_time" "${K1_TIME[$name]}")" "$(ratio "$BEST" "${K_TIME[$name]}")"
    done
fi

# -l --sizes decodes every entry on the test run's pipeline, counting instead of discarding: about
# the time and memory of -t on every shape.
if "$KESTRUNE" --help | grep -q -- --sizes; then
    echo
    echo "-l --sizes against -t -q (times in seconds, memory in MiB above idle):"
    printf '%-15s %8s %8s %10s %8s %8s\n' archive "-t" mem "-l --sizes" mem "l/t"
    for name in plain zlib bzip2 encrypted-zlib encrypted tiny-zlib tiny-bzip2 small-files; do
        case $name in
        tiny-* | small-files) archive=$name.wpress ;;
        *) archive=site-$name.wpress ;;
        esac
        password=()
        case $name in encrypted*) password=(-p "$PASSWORD") ;; esac
        warm "$archive"
        measure "$KESTRUNE" -t -q "$archive" "${password[@]}"
        test_time=$BEST test_rss=$RSS
        measure "$KESTRUNE" -l --sizes "$archive" "${password[@]}"
        printf '%-15s %8s %8s %10s %8s %8s\n' "$name" "$test_time" "$(mib $((test_rss - IDLE_RSS)))" \
            "$BEST" "$(mib $((RSS - IDLE_RSS)))" "$(ratio "$BEST" "$test_time")"
    done
fi

# The space check before an extraction: a statvfs, and the headers read only when the archive is
# larger than the free space; its cost where headers are most of the archive (small-files) and where
# they are few (plain).
if "$KESTRUNE" --help | grep -q -- --no-space-check; then
    echo
    echo "Extraction with the space check against --no-space-check (times in seconds):"
    printf '%-15s %8s %8s %8s\n' archive checked unchecked "c/u"
    for archive in site-plain small-files; do
        warm "$archive.wpress"
        measure "$KESTRUNE" -q -s "$archive.wpress" -d "$OUT"
        checked_time=$BEST
        measure "$KESTRUNE" -q --no-space-check -s "$archive.wpress" -d "$OUT"
        printf '%-15s %8s %8s %8s\n' "${archive#site-}" "$checked_time" "$BEST" \
            "$(ratio "$checked_time" "$BEST")"
    done
fi

# -C into an empty folder against -d: the same walk, then one rename a file out of the staging
# folder; and into a folder that holds the same site, every file replaced. The placing phase's own
# time is what --verbose says of it on one more run.
if "$KESTRUNE" --help | grep -q -- --directory; then
    echo
    echo "-C against -d on site-zlib (times in seconds; placing: the renames alone):"
    printf '%-28s %8s %8s %10s\n' "into" "-d" "-C" "placing"
    warm site-zlib.wpress
    measure "$KESTRUNE" -q -s site-zlib.wpress -d "$OUT"
    d_time=$BEST
    placing_time() {
        rm -rf "$OUT"
        mkdir -p "$OUT"
        if [ -n "${PREPARE:-}" ]; then
            eval "$PREPARE"
        fi
        "$KESTRUNE" -q --verbose -s site-zlib.wpress -C "$OUT" | tail -1 | sed -E 's/^Put ([0-9]+) files? in place in ([0-9.]+) s\.$/\2 s (\1 files)/'
        rm -rf "$OUT"
    }
    measure "$KESTRUNE" -q -s site-zlib.wpress -C "$OUT"
    printf '%-28s %8s %8s %10s\n' "an empty folder" "$d_time" "$BEST" "$(placing_time)"
    # The folder holds the same site, restored into it untimed before each run.
    PREPARE='"$KESTRUNE" -q -s site-zlib.wpress -C "$OUT"'
    measure "$KESTRUNE" -q -s site-zlib.wpress -C "$OUT"
    printf '%-28s %8s %8s %10s\n' "the same site (replaced)" "-" "$BEST" "$(placing_time)"
    PREPARE=
fi

if [ "$SHAPES" = 1 ]; then
    echo
    BUILD_DIR=$BUILD_DIR BENCH_DIR=$BENCH_DIR RUNS=$RUNS KESTRUNE=$KESTRUNE "$ROOT/bench/shapes.sh" --no-build
fi

if [ "$MEMCHECK" = 1 ]; then
    echo
    BUILD_DIR=$BUILD_DIR BENCH_DIR=$BENCH_DIR "$ROOT/bench/memcheck.sh" --no-build "$IDLE_RSS"
fi
