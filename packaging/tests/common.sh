# Sourced by the packaging tests: stop on the first failure, skip (status 77) when a tool is absent.
set -eu

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || {
            echo "SKIP: $tool is not installed (see packaging/test-dependencies.txt)"
            exit 77
        }
    done
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A fresh, empty scratch folder.
fresh_folder() {
    rm -rf "$1"
    mkdir -p "$1"
}
