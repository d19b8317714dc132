# bash completion for nomyx-query                          -*- shell-script -*-
#
# Completes the options, the product names after -p and --product (from the
# configuration file of the data set that nomyx-query would read: --data or
# -d given before, else NOMYX, else the program's own directory), a file after
# --from and a directory after --data.

# Prints the product names of the configuration in directory $1, one a line.
_nomyx_query_products()
{
    local directory=${1%/}
    [[ $directory ]] || directory=.
    local config=$directory/nomyx.cfg entry
    if [[ ! -f $config ]]; then
        config=
        for entry in "$directory"/*; do
            if [[ -f $entry && ${entry##*/} == [Nn][Oo][Mm][Yy][Xx].[Cc][Ff][Gg] ]]; then
                config=$entry
                break
            fi
        done
        [[ $config ]] || return
    fi
    local -a lines titles
    mapfile -t -n 2 lines 2>/dev/null <"$config" || return
    [[ ${lines[0]} == "Version: "* ]] || return
    local products=${lines[1]%$'\r'}
    [[ $products == "|"* ]] || return
    IFS='|' read -r -a titles <<<"${products#|}"
    local title
    for title in "${titles[@]}"; do
        [[ $title ]] && printf '%s\n' "$title"
    done
}

_nomyx_query()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # The data set's directory, as the program finds it.
    local directory= i program
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) return ;;  # fragments only from here on
            -d | --data) directory=${COMP_WORDS[i + 1]} ;;
            --data=*) directory=${COMP_WORDS[i]#--data=} ;;
        esac
    done
    directory=${directory/#\~/$HOME}
    if [[ ! $directory ]]; then
        if ! directory=$(printenv NOMYX); then
            program=$(type -P -- "${COMP_WORDS[0]/#\~/$HOME}") &&
                program=$(readlink -f -- "$program") && directory=${program%/*}
        fi
    fi

    case $prev in
        -p | --product)
            local -a names
            mapfile -t names < <(_nomyx_query_products "$directory")
            local name
            for name in "${names[@]}"; do
                [[ ${name,,} == "${cur,,}"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
            done
            return
            ;;
        --from)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        -d | --data)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        -n | --top) return ;;
    esac

    if [[ $cur == -* ]]; then
        local options="-c -d -f -h -j -n -p -s -V --complete --count --csv --data= --file-column
            --from= --help --json --product= --summary --top= --tsv --version --"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
}

complete -F _nomyx_query nomyx-query
