# bash completion for kestrune                                 -*- shell-script -*-
# Installed as share/bash-completion/completions/kestrune; bash-completion loads it on first use.

_kestrune()
{
    local cur prev words cword split
    _init_completion -s || return
    # _filedir matches an extension in lower and in upper case only; this matches it in any case.
    local wpress='[Ww][Pp][Rr][Ee][Ss][Ss]'

    case $prev in
        -s | --source)
            _filedir "$wpress"
            return
            ;;
        -d | --destination | -C | --directory)
            _filedir -d
            return
            ;;
        -p | --password | -j | --jobs | -x | --exclude | --stream-size)
            return
            ;;
        --progress)
            COMPREPLY=($(compgen -W 'bar full none' -- "$cur"))
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-s --source -d --destination -p --password
            --password-stdin -l --list -t --test -j --jobs -q --quiet --progress=
            --verbose --stream-size= -x --exclude -O --to-stdout --no-mtime --json --rescue
            --sizes --no-space-check -C --directory -k --keep-old-files --skip-old-files
            -h --help --help-all -v --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # The first argument that is no option is the backup file, unless -s gave it; the others are
    # patterns over the backup's entries, which are not completed.
    local i word
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
            -s | --source | --source=*) return ;;
            -d | --destination | -C | --directory | -p | --password | -j | --jobs | -x | \
                --exclude | --progress | --stream-size)
                ((i++))
                ;;
            -*) ;;
            *) return ;;
        esac
    done
    _filedir "$wpress"
} &&
    complete -F _kestrune kestrune
