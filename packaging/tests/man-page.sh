#!/bin/sh
# man-page.sh PAGE: the man page renders without a groff or man warning, and its NAME section is
# one that whatis and apropos can index.
. "$(dirname "$0")/common.sh"
need man lexgrog
# man's sandbox is refused in some containers; it adds nothing for a page we wrote.
export MAN_DISABLE_SECCOMP=1 MANWIDTH=80 LC_ALL=C.UTF-8
warnings=$(man --warnings -l "$1" 2>&1 >/dev/null) || fail "man -l failed: $warnings"
[ -z "$warnings" ] || fail "man -l warns: $warnings"
man -l "$1" | grep -q '^EXIT STATUS' || fail "the rendered page has no EXIT STATUS section"
whatis=$(lexgrog "$1") || fail "lexgrog cannot parse the NAME section: $whatis"
case "$whatis" in
*'"kestrune - '*) echo "man page renders cleanly: $whatis" ;;
*) fail "unexpected whatis entry: $whatis" ;;
esac
