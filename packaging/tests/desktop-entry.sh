#!/bin/sh
# desktop-entry.sh DESKTOP_FILE: the desktop entry passes desktop-file-validate without a hint.
. "$(dirname "$0")/common.sh"
need desktop-file-validate
output=$(desktop-file-validate "$1" 2>&1) || fail "desktop-file-validate: $output"
[ -z "$output" ] || fail "desktop-file-validate reports: $output"
echo "desktop entry valid"
