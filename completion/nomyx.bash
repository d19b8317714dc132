# bash completion for nomyx                                -*- shell-script -*-
#
# Completes the options after "-" while options may still come (they end at
# the first search word), and the product names after -p. The names come from
# the configuration file that nomyx itself would read: the one in the
# directory named by NOMYX, else the one beside the program, symbolic links
# resolved (for an installed nomyx, its libexec directory).

# Prints the product names of the configuration that the program $1 would
# read, one a line.
_nomyx_products()
{
    local directory program
    if ! directory=$(printenv NOMYX); then
        program=${1/#\~/$HOME}
        program=$(type -P -- "$program") || return
        program=$(readlink -f -- "$program") || return
        directory=${program%/*}
    fi
    _nomyx_titles "$directory"
}

# Prints the product titles of the configuration in directory $1 (the working
# directory when empty), one a line. The completion of nomyx-query uses it too.
_nomyx_titles()
{
    local directory=${1%/}
    [[ $directory ]] || directory=.
    # The file name is found regardless of case, as nomyx does.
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

_nomyx()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    # With -i first the program reads its command line from a prompt and
    # ignores the rest of its arguments.
    if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} == [-/][iI] ]]; then
        return
    fi

    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            [-/][pP])
                if ((i + 1 == COMP_CWORD)); then
                    local -a names
                    mapfile -t names < <(_nomyx_products "${COMP_WORDS[0]}")
                    _nomyx_complete_product "$cur" "${names[@]}"
                    return
                fi
                ((i++))
                ;;
            [-/][hHwW]) return ;;   # help and info end the run
            [-/]?) ;;
            *) return ;;            # a search word: no option may follow
        esac
    done

    if [[ $cur == -* ]]; then
        local options="-c -f -h -l -m -p -w"
        ((COMP_CWORD == 1)) && options+=" -i"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
}

# Of the product names $2..., those that begin with $1, case ignored as nomyx
# ignores it. The product argument matches any part of a name, and each name
# is padded with blanks to the longest one; so a name that is part of another
# is offered with one trailing blank, the spelling that picks it alone. The
# completion of nomyx-query, whose -p is looked up alike, uses it too.
_nomyx_complete_product()
{
    local cur=$1 quoted=
    shift
    local -a names=("$@")
    if [[ $cur == [\"\']* ]]; then
        quoted=1
        cur=${cur:1}
    fi

    local name other candidate lower_cur=${cur,,}
    for name in "${names[@]}"; do
        [[ ${name,,} == "$lower_cur"* ]] || continue
        candidate=$name
        for other in "${names[@]}"; do
            if [[ $other != "$name" && ${other,,} == *"${name,,}"* ]]; then
                candidate+=" "
                break
            fi
        done
        if [[ $quoted ]]; then
            COMPREPLY+=("$candidate")
        else
            COMPREPLY+=("$(printf '%q' "$candidate")")
        fi
    done
}

complete -F _nomyx nomyx
