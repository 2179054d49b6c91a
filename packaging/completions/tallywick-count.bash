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
            _filedir '@(csv|tsv|json|jsonl|txt|xlsx)'
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --cache-dir)
            _filedir -d
            return
            ;;
        --unit)
            COMPREPLY=($(compgen -W 'words line55 line60 page1800 page1500 page1125 kchars
                sheet40000 pages' -- "$cur"))
            return
            ;;
        --round)
            COMPREPLY=($(compgen -W 'up exact' -- "$cur"))
            return
            ;;
        --currency)
            COMPREPLY=($(compgen -W 'EUR CHF PLN CZK NOK DKK SEK GBP USD RUB' -- "$cur"))
            return
            ;;
        --jobs | -j | --timeout | --max-depth | -d | --exclude | -E | --rate | --minimum | \
            --shard)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--format= --measures= --jobs= --timeout= --password-stdin
            --output= --files-from= --null --follow --max-depth= --exclude= --total
            --summary --ocr --ocr= --repetitions --no-cache --cache-dir= --list --shard= --merge
            --unit= --round= --rate= --currency= --minimum= --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir '[pP][dD][fF]'
} &&
    complete -F _tallywick_count tallywick-count

# ex: filetype=sh
