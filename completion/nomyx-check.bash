# bash completion for nomyx-check                          -*- shell-script -*-
#
# Completes its options after "-" and directories (the data set to check)
# everywhere else.

_nomyx_check()
{
    # shellcheck disable=SC2034  # prev is set by _init_completion, and unused
    local cur prev words cword
    _init_completion || return

    local word
    for word in "${words[@]:1:cword-1}"; do
        case $word in
            -h | --help | --version) return ;;  # these end the run
        esac
    done

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        return
    fi
    _filedir -d
}

complete -F _nomyx_check nomyx-check
