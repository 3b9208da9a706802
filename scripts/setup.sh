# Shared by run.sh and test.sh (sourced, not run): installs missing Debian packages and builds.
# Everything it prints goes to standard error, so that standard output belongs to kestrune.

KESTRUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What the build needs; CMake finds Qt 5, zlib, libbzip2 and OpenSSL through their config and find
# modules, so pkg-config is not among them.
KESTRUNE_BUILD_PACKAGES=(cmake make g++ qtbase5-dev zlib1g-dev libbz2-dev libssl-dev)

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

# Configures (once) and builds a build tree: configure_and_build DIR [cmake -D options...] [-- target]
configure_and_build() {
    local dir="$1"
    shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    for target in "$@"; do targets+=(--target "$target"); done

    cmake -S "$KESTRUNE_ROOT" -B "$KESTRUNE_ROOT/$dir" "${options[@]}" >&2 || return 1
    cmake --build "$KESTRUNE_ROOT/$dir" -j"$(nproc)" "${targets[@]}" >&2
}
