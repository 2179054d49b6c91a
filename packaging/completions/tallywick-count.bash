# bash completion for tallywick-count                      -*- shell-script -*-

_tallywick_count()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --format)
            COMPREPLY=($(compgen -W 'table tsv csv json' -- "$cur"))
            return
            ;;
        --measures)
            # A comma-separated list: complete the part after the last comma.
            local done=
            [[ $cur == *,* ]] && done=${cur%,*},
            COMPREPLY=($(compgen -P "$done" -W 'pages words characters
                charactersWithSpaces paragraphs lines' -- "${cur##*,}"))
            compopt -o nospace
            return
            ;;
        --output | -o)
            _filedir '@(csv|tsv|json|txt|xlsx)'
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --jobs | -j | --max-depth | -d | --exclude | -E)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--format= --measures= --jobs= --password-stdin
            --output= --files-from= --null --follow --max-depth= --exclude= --total
            --summary --no-cache --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir '[pP][dD][fF]'
} &&
    complete -F _tallywick_count tallywick-count

# ex: filetype=sh
