#!/bin/sh
# front-door.sh KESTRUNE PAGE: every option that --help lists is named in its usage lines and in
# the man page's synopsis, and the man page documents it once, as the head of one item.
. "$(dirname "$0")/common.sh"
need man awk grep sed
program=$1 page=$2
export MAN_DISABLE_SECCOMP=1 MANWIDTH=200 LC_ALL=C QT_QPA_PLATFORM=offscreen

help=$("$program" --help) || fail "$program --help failed"
# The options of the list, one line each with its names: "  -x, --exclude <pattern>  Leave out
# ..." gives "-x --exclude".
options=$(printf '%s\n' "$help" |
    sed -n '/^Options:$/,/^Arguments:$/p' |
    grep -E '^  -' |
    sed -E 's/^ +//; s/ {2,}.*//; s/ <[^>]*>//g; s/,//g')
[ -n "$options" ] || fail "no options found in --help"
# The usage lines run from "Usage:" to the first empty line.
usage=$(printf '%s\n' "$help" | sed -n '/^Usage:/,/^$/p')
synopsis=$(man -l "$page" | sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p')
# The heads of the page's items that name an option: the line after a .TP, in bold, beginning with
# a hyphen (the heads of the messages begin with their text).
heads=$(awk 'previous == ".TP" { print } { previous = $0 }' "$page" |
    grep -E '^\.B[IR]? \\-' | sed 's/\\-/-/g')

# Names one of the option's names; an option ends where a letter, a digit or a hyphen would go on
# with a longer one.
names() {
    printf '%s\n' "$1" | grep -qE -- "(^|[^-[:alnum:]])($2)([^-[:alnum:]]|\$)"
}
count=0
while read -r option; do
    count=$((count + 1))
    alternatives=$(printf '%s' "$option" | tr ' ' '|')
    names "$usage" "$alternatives" || fail "--help's usage lines lack $option"
    names "$synopsis" "$alternatives" || fail "the man page's synopsis lacks $option"
    documented=$(printf '%s\n' "$heads" |
        grep -cE -- "(^|[^-[:alnum:]])($alternatives)([^-[:alnum:]]|\$)" || true)
    [ "$documented" -eq 1 ] || fail "the man page documents $option $documented times"
done <<END
$options
END
echo "$count options: in the usage lines, the synopsis, and documented once"
