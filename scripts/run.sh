#!/usr/bin/env bash
# Installs what is missing, builds build/kestrune and runs it.
#   scripts/run.sh               extracts the bundled demo archive into a new temporary folder
#   scripts/run.sh ARGS...       runs build/kestrune ARGS... unchanged
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

install_packages "${KESTRUNE_BUILD_PACKAGES[@]}"
note "building build/kestrune"
configure_and_build normal -- kestrune

if [ $# -gt 0 ]; then
    exec "$KESTRUNE_ROOT/build/kestrune" "$@"
fi

destination="$(mktemp -d)"
note "extracting the demo archive examples/demo.wpress into $destination"
"$KESTRUNE_ROOT/build/kestrune" -s "$KESTRUNE_ROOT/examples/demo.wpress" -d "$destination"
note "the demo site is in $destination/demo"
