# Shared by run.sh and test.sh (sourced, not run): installs missing Debian packages and builds.
# Everything it prints goes to standard error, so that standard output belongs to kestrune.

KESTRUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What the build needs; CMake finds Qt 5, zlib, libbzip2 and OpenSSL through their config and find
# modules, so pkg-config is not among them.
KESTRUNE_BUILD_PACKAGES=(cmake make g++ qtbase5-dev zlib1g-dev libdeflate-dev pkg-config libbz2-dev libssl-dev)

note() { printf '==> %s\n' "$*" >&2; }

# True when the package is installed (not merely known or half-removed).
package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs the given packages that are missing; does nothing (and no apt-get update) when none is.
install_packages() {
    local missing=() package
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || {
            note "missing packages: ${missing[*]}; run as root or install them first"
            return 1
        }
        sudo=(sudo)
    fi
    note "installing ${missing[*]}"
    local log
    log="$(mktemp)"
    if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq update &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq install -y \
            --no-install-recommends "${missing[@]}"; } >"$log" 2>&1 </dev/null; then
        cat "$log" >&2
        rm -f "$log"
        note "apt-get failed"
        return 1
    fi
    rm -f "$log"
}

# Configures and builds the build tree of a preset in CMakePresets.json (normal: build/, asan:
# build-asan/, tsan: build-tsan/, fuzz: build-fuzz/), all of it or the given targets:
#   configure_and_build PRESET [-- target...]
configure_and_build() {
    local preset="$1"
    shift
    [ "${1:-}" = "--" ] && shift
    local targets=() target
    for target in "$@"; do targets+=(--target "$target"); done

    # Presets are found in the current folder.
    (
        cd "$KESTRUNE_ROOT" &&
            cmake --preset "$preset" >&2 &&
            cmake --build --preset "$preset" -j"$(nproc)" "${targets[@]}" >&2
    )
}
