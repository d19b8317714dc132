# bash completion for nomyx-import                         -*- shell-script -*-
#
# Completes the options while they may come (up to "--"), a directory after
# -o, -oDIR and --output=DIR, nothing after --version-text, and report files
# everywhere else. After --products it offers the engines named in the first
# 64 KiB of each report file already on the line, one name after each comma.

_nomyx_import()
{
    local cur prev words cword split
    _init_completion -s || return

    local i options_end=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -h | --help | --version) return ;;  # these end the run
            --) options_end=1 ;;
        esac
    done

    if ((!options_end)); then
        case $prev in
            -o | --output)
                _filedir -d
                return
                ;;
            --version-text)
                return
                ;;
            --products)
                _nomyx_import_products
                return
                ;;
        esac
        $split && return

        case $cur in
            -o?*)
                cur=${cur#-o}
                _filedir -d
                local j
                for j in "${!COMPREPLY[@]}"; do
                    COMPREPLY[j]=-o${COMPREPLY[j]}
                done
                return
                ;;
            -*)
                mapfile -t COMPREPLY < <(compgen -W "-o --output= --products= --version-text
                    --unique --strict --skip-bad --help --version" -- "$cur")
                [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
                return
                ;;
        esac
    fi
    _filedir
}

# The report files named on the line: every word that is no option and no
# option's value.
_nomyx_import_report_files()
{
    local i word after_dashes=0
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ((after_dashes)); then
            printf '%s\n' "$word"
            continue
        fi
        case $word in
            --) after_dashes=1 ;;
            -o | --output | --products | --version-text) ((i++)) ;;
            =) ;;
            -*) ;;
            *)
                # The value of --output=DIR or --products=A,B, split at "=".
                [[ ${words[i - 1]} == = ]] && continue
                printf '%s\n' "$word"
                ;;
        esac
    done
}

# Engine names in the start of the report files on the line (the first 64
# KiB of each of the first 8), as VirusTotal (API v2 and v3), MetaDefender and
# label dumps give them: "engine_name" values, keys of scan results, and the
# first item of each [engine, label] pair. A file that cannot be read, or a
# name that these patterns miss, gives nothing.
_nomyx_import_engines()
{
    local file files=0
    while IFS= read -r file; do
        file=${file/#\~/$HOME}
        [[ -f $file && -r $file ]] || continue
        ((files++ < 8)) || break
        if [[ $file == *.gz ]]; then
            gzip -cd -- "$file" 2>/dev/null | head -c 65536
        else
            head -c 65536 -- "$file"
        fi
        echo
    done < <(_nomyx_import_report_files) |
        grep -aoE '"engine_name": *"[^"]+"|"[^"]+": *\{ *"(detected|def_time)"|(\[|,) *\[ *"[^"]+" *, *("|null)' |
        sed -E 's/^"engine_name": *"([^"]+)"$/\1/; s/^"([^"]+)": *\{.*/\1/; s/^(\[|,) *\[ *"([^"]+)".*/\2/' |
        LC_ALL=C sort -u
}

# Completes the last name of the comma-separated list in $cur, leaving out
# the names already in the list.
_nomyx_import_products()
{
    local head='' last=$cur
    if [[ $cur == *,* ]]; then
        head=${cur%,*},
        last=${cur##*,}
    fi
    local -A given=()
    local -a names
    local name
    IFS=, read -r -a names <<<"${head%,}"
    for name in "${names[@]}"; do
        given[${name,,}]=1
    done

    local lower=${last,,}
    while IFS= read -r name; do
        [[ ${name,,} == "$lower"* && ! ${given[${name,,}]-} ]] || continue
        COMPREPLY+=("$head$(printf '%q' "$name")")
    done < <(_nomyx_import_engines)
    # A name may be followed by another: no space after it.
    ((${#COMPREPLY[@]})) && compopt -o nospace 2>/dev/null
}

complete -F _nomyx_import nomyx-import
