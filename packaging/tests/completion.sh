#!/bin/sh
# completion.sh BASH ZSH KESTRUNE: the bash completion completes options, the styles of
# --progress, .wpress files (and folders) for the backup and folders for -d; the zsh completion
# parses; both know every option that --help lists.
. "$(dirname "$0")/common.sh"
need bash zsh
bash_script=$(realpath "$1") zsh_script=$(realpath "$2") program=$(realpath "$3")
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || {
    echo "SKIP: bash-completion is not installed (see packaging/test-dependencies.txt)"
    exit 77
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/out" "$scratch/my folder"
touch "$scratch/site.wpress" "$scratch/OLD.WPRESS" "$scratch/Mixed.Wpress" "$scratch/notes.txt" "$scratch/out/inner.wpress"

zsh -n "$zsh_script" || fail "$zsh_script does not parse"
options=$(QT_QPA_PLATFORM=offscreen "$program" --help |
    sed -n '/^Options:$/,/^Arguments:$/p' | grep -E '^  -' |
    sed -E 's/^ +//; s/ {2,}.*//; s/ <[^>]*>//g; s/,//g' | tr ' ' '\n' | grep -E '^-' | sort -u)
[ -n "$options" ] || fail "no options found in --help"
for option in $options; do
    grep -qE -- "(^|[^-[:alnum:]])$option([^-[:alnum:]]|\$)" "$zsh_script" ||
        fail "the zsh completion lacks $option"
done

# complete LINE: what the completion offers at the end of LINE, one "|"-separated list. The words
# are split as bash splits them, with "=" a word of its own.
cd "$scratch"
complete_at() {
    bash -c '
        . "$1" && . "$2" || exit 1
        COMP_LINE=$3 COMP_POINT=${#3} COMP_WORDS=() COMPREPLY=()
        for token in $3; do
            while [[ $token == *=* ]]; do
                COMP_WORDS+=("${token%%=*}" "=")
                token=${token#*=}
            done
            COMP_WORDS+=("$token")
        done
        [[ $3 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        # compopt needs a completion in progress; its effect is not what is checked here.
        compopt() { :; }
        _kestrune
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" "|"
    ' complete "$bash_completion" "$bash_script" "$1"
}
expect() {
    got=$(complete_at "$1") || fail "the completion failed at '$1'"
    [ "$got" = "$2" ] || fail "at '$1' expected '$2', got '$got'"
}

expect "kestrune --pro" "--progress=|"
expect "kestrune --progress=" "bar|full|none|"
expect "kestrune --progress=f" "full|"
expect "kestrune --no-" "--no-mtime|--no-space-check|"
expect "kestrune --to" "--to-stdout|"
# The backup: .wpress files whatever their case, and folders to look in.
expect "kestrune " "Mixed.Wpress|OLD.WPRESS|my folder|out|site.wpress|"
expect "kestrune -s " "Mixed.Wpress|OLD.WPRESS|my folder|out|site.wpress|"
expect "kestrune --source=" "Mixed.Wpress|OLD.WPRESS|my folder|out|site.wpress|"
expect "kestrune -l -j 4 " "Mixed.Wpress|OLD.WPRESS|my folder|out|site.wpress|"
expect "kestrune -d out " "Mixed.Wpress|OLD.WPRESS|my folder|out|site.wpress|"
# Folders alone for -d.
expect "kestrune site.wpress -d " "my folder|out|"
expect "kestrune --destination=o" "out|"
# Once the backup is given, the arguments are patterns over its entries: nothing is offered.
expect "kestrune site.wpress " ""
expect "kestrune -s site.wpress -d out " ""
expect "kestrune -p " ""
expect "kestrune -x " ""

offered=$(complete_at "kestrune -")
for option in $options; do
    case "|$offered" in
    *"|$option|"* | *"|$option=|"*) ;;
    *) fail "the bash completion does not offer $option" ;;
    esac
done
echo "bash completion completes options, files and folders; zsh completion parses; both know every option"
