# bash completion for nomyx-query                          -*- shell-script -*-
#
# Completes the options, the product names after -p and --product as the
# completion of nomyx offers them (from the configuration file of the data set
# that nomyx-query would read: --data or -d given before, else NOMYX, else the
# program's own directory or, installed, libexec/nomyx/), a file after --from
# and a directory after --data; "--data=DIR" and the like as well.

# The product titles are read by _nomyx_titles of the completion of nomyx,
# installed beside this one (as "nomyx", or "nomyx.bash" in the source tree).
if ! declare -F _nomyx_titles >/dev/null; then
    for _nomyx_file in "${BASH_SOURCE[0]%/*}"/nomyx "${BASH_SOURCE[0]%/*}"/nomyx.bash; do
        [[ -f $_nomyx_file ]] && . "$_nomyx_file" && break
    done
    unset _nomyx_file
fi

_nomyx_query()
{
    local cur prev words cword split
    _init_completion -s || return

    # The data set's directory, as the program finds it.
    local directory= i program
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --) return ;;  # fragments only from here on
            -d | --data) directory=${words[i + 1]} ;;
            --data=*) directory=${words[i]#--data=} ;;
        esac
    done
    directory=${directory/#\~/$HOME}
    if [[ ! $directory ]]; then
        if ! directory=$(printenv NOMYX); then
            program=$(type -P -- "${words[0]/#\~/$HOME}") &&
                program=$(readlink -f -- "$program") && directory=${program%/*}
            # Installed, the program lies in bin/ and the data set beside
            # nomyx in libexec/nomyx/.
            [[ $(_nomyx_titles "$directory") ]] || directory=$directory/../libexec/nomyx
        fi
    fi

    case $prev in
        -p | --product)
            local -a names
            mapfile -t names < <(_nomyx_titles "$directory")
            _nomyx_complete_product "$cur" "${names[@]}"
            return
            ;;
        --from)
            _filedir
            return
            ;;
        -d | --data)
            _filedir -d
            return
            ;;
        -n | --top) return ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        local options="-c -d -f -h -j -n -p -s -V --complete --count --csv --data= --file-column
            --from= --help --json --product= --summary --top= --tsv --version --"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
}

complete -F _nomyx_query nomyx-query
