#!/usr/bin/env bash
# Runs clang-tidy 14 with the checks of .clang-tidy over the project's own sources (app/, ui/,
# archive/, decode/, tests/, fuzz/, bench/) and fails on any finding.
#
#   scripts/tidy.sh           every source
#   scripts/tidy.sh REV       only the sources that changed against the git revision REV, with
#                             every source that includes a changed header, directly or not
#   TIDY_JOBS=N               clang-tidy processes at once (default: the cores)
#
# It reads the compile commands of the normal build (build/, which must have been built: the
# tests include Qt's generated files) and, for fuzz/, of the fuzz build (build-fuzz/, configured
# here when missing). A change to .clang-tidy, to a CMakeLists.txt or to the presets checks
# everything, since it can change the findings of any source.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
base="${1:-}"
jobs="${TIDY_JOBS:-$(nproc)}"

if [ ! -f build/compile_commands.json ]; then
    echo "tidy: no build/compile_commands.json; build the normal preset first" >&2
    exit 1
fi
if [ ! -f build-fuzz/compile_commands.json ]; then
    cmake --preset fuzz >/dev/null || {
        echo "tidy: cannot configure the fuzz preset (clang-14)" >&2
        exit 1
    }
fi

changed=()
if [ -n "$base" ]; then
    git rev-parse -q --verify "$base^{commit}" >/dev/null || {
        echo "tidy: $base is no git revision" >&2
        exit 1
    }
    # What differs from the revision in the working tree, committed or not, and new files.
    mapfile -t changed < <(git diff --name-only "$base" -- && git ls-files --others --exclude-standard)
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-tidy.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# One compile database for both builds, holding only the project's own sources, and the list of
# the sources to check.
python3 - "$root" "$work" "${base:+changed}" "${changed[@]}" <<'EOF' || exit 1
import json, os, re, sys

root, work, mode, changed = sys.argv[1], sys.argv[2], sys.argv[3], set(sys.argv[4:])
rooms = ("app/", "ui/", "archive/", "decode/", "tests/", "fuzz/", "bench/")

def entries(build, wanted):
    with open(os.path.join(root, build, "compile_commands.json")) as f:
        for entry in json.load(f):
            rel = os.path.relpath(entry["file"], root)
            if rel.startswith(rooms) and wanted(rel):
                yield rel, entry

database = dict(entries("build", lambda rel: not rel.startswith("fuzz/")))
database.update(entries("build-fuzz", lambda rel: rel.startswith("fuzz/")))
with open(os.path.join(work, "compile_commands.json"), "w") as f:
    json.dump(list(database.values()), f)

if mode != "changed" or any(
        name in (".clang-tidy", "CMakePresets.json") or name.endswith("CMakeLists.txt")
        for name in changed):
    chosen = sorted(database)
else:
    # The project includes its own headers by their path from the root.
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    def includes(rel):
        try:
            with open(os.path.join(root, rel), errors="replace") as f:
                return [name for name in include.findall(f.read())
                        if os.path.isfile(os.path.join(root, name))]
        except OSError:
            return []
    def reaches(rel, seen):
        if rel in changed:
            return True
        for name in includes(rel):
            if name not in seen:
                seen.add(name)
                if reaches(name, seen):
                    return True
        return False
    chosen = [rel for rel in sorted(database) if reaches(rel, {rel})]
with open(os.path.join(work, "files"), "w") as f:
    f.writelines(os.path.join(root, rel) + "\n" for rel in chosen)
EOF

count=$(wc -l <"$work/files")
if [ "$count" -eq 0 ]; then
    echo "tidy: no source changed against $base" >&2
    exit 0
fi
echo "tidy: checking $count sources with $jobs processes" >&2
# Each name is a pattern to run-clang-tidy: anchored and with its dots taken literally.
mapfile -t patterns < <(sed -e 's/[.+]/\\&/g' -e 's/^/^/' -e 's/$/$/' "$work/files")
run-clang-tidy-14 -quiet -p "$work" -j "$jobs" "${patterns[@]}" >"$work/log" 2>&1
status=$?
# Only the findings and what leads to them; clang's counts of warnings in other files are noise.
# Colours only for a terminal.
grep -v -E '^([0-9]+ warnings? (and [0-9]+ errors? )?generated\.|Suppressed [0-9]+ warnings|Use -header-filter|clang-tidy-14 .*-p=|^Running clang-tidy)' \
    "$work/log" | if [ -t 2 ]; then cat; else sed 's/\x1b\[[0-9;]*m//g'; fi >&2
if [ "$status" -ne 0 ]; then
    echo "tidy: findings above" >&2
    exit 1
fi
echo "tidy: clean" >&2
