#!/usr/bin/env bash
# The bash completion as installed: bash-completion finds each program's
# completion under the prefix by the program's name, and its function, called
# with COMP_WORDS, COMP_CWORD and COMP_LINE set as bash sets them, offers:
#   nomyx        the options while they may come and, after -p, the products
#                of the configuration that nomyx would read;
#   nomyx-import its options, directories after -o, report files, and after
#                --products the engines named in the report files on the line;
#   nomyx-check  its options and directories;
#   nomyx-query  its options, files after --from, directories after --data,
#                and after -p the products of the data set it would read,
#                its completion loading that of nomyx for the titles.
#
# usage: completion_test.sh BUILD_DIR SOURCE_DIR [HELPER=0|1 ...]
#   HELPER=1 for each helper program (nomyx-import, ...) that the build has.
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

build=$(absolute "$1")
source=$(absolute "$2")
shift 2
framework=
for candidate in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
  [ -f "$candidate" ] && framework=$candidate && break
done
[ -n "$framework" ] || skip "bash-completion is not installed"
need cmake gzip

cmake --install "$build" --prefix "$work/p" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; finish; }
built_helpers=
for helper in "$@"; do
  [ "${helper#*=}" = 1 ] && built_helpers+=" ${helper%=*}"
done

# Reports and directories for nomyx-import and nomyx-check to complete.
mkdir -p "$work/imp/out" "$work/imp/reports"
touch "$work/imp/notes.txt"
cp "$source/data/reports/vt-v3-sample.json" "$work/imp/reports/v3.json"
cp "$source/data/reports/metadefender-sample.json" "$work/imp/reports/md.json"
gzip -c "$source/data/reports/avlabels-500.jsonl" >"$work/imp/reports/labels.jsonl.gz"

# Another configuration: names in mixed case, CR LF line ends, a title that
# is part of another, a title with a blank.
mkdir "$work/other" "$work/empty"
printf 'Version: other\r\n|Alpha|Alphabet|Trend Micro|\r\n' >"$work/other/NoMyX.CfG"

export framework work built_helpers
bash --norc --noprofile <<'EOF' >"$work/results" 2>&1 || fail "the completion session failed"
set -u
. "$framework"
p=$work/p

# Loads the installed completion of program $1 as bash-completion does on
# demand, and names its function.
load() {
  XDG_DATA_DIRS=$p/share __load_completion "$1" || echo "FAIL: bash-completion did not find the completion of $1 under $p/share"
  function=$(complete -p "$1" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  [ -n "$function" ] || echo "FAIL: no completion function for $1"
}

# Completes the last of the given words, split as bash splits a line (a "="
# is a word of its own, written with no blank around it); prints the
# candidates sorted, on one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE=$1
  local i
  for ((i = 1; i < $#; i++)); do
    if [[ ${COMP_WORDS[i]} == = || ${COMP_WORDS[i - 1]} == = ]]; then
      COMP_LINE+=${COMP_WORDS[i]}
    else
      COMP_LINE+=" ${COMP_WORDS[i]}"
    fi
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

# what | expected candidates | words (the last one is completed)
check() {
  local what=$1 want=$2 got
  shift 2
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || printf 'FAIL: %s\n  got:  %s\n  want: %s\n' "$what" "$got" "$want"
}

load nomyx
all_products="AVG Avast Avira ClamAV DrWeb Fortinet GData Ikarus McAfee Panda Sophos Symantec TrendMicro"
unset NOMYX
export PATH=$p/bin:$PATH
check "options, -i only first" "-c -f -h -i -l -m -p -w" nomyx -
check "options after an option" "-c -f -h -l -m -p -w" nomyx -c -
check "options after a product" "-c -f -h -l -m -p -w" nomyx -p sophos -
check "options by prefix" "-l" nomyx -l
check "no option after a search word" "" nomyx zbot -
check "nothing after help" "" nomyx -h -
check "nothing after -i" "" nomyx -i -
check "no options without a dash" "" nomyx ""
check "installed products" "$all_products" nomyx -p ""
check "products by prefix, case ignored" "TrendMicro" nomyx -p tR
check "the other spellings of -p" "Sophos Symantec" nomyx /P S
check "product after other options" "Panda" nomyx -c -m -p pa
check "nothing for a search word" "" nomyx -p sophos ""
check "a program called by its path" "Ikarus" "$p/bin/nomyx" -p ik

export NOMYX=$work/other/
check "NOMYX names the configuration" 'Alpha\  Alphabet Trend\ Micro' nomyx -p ""
check "a title that is part of another takes its blank" 'Alpha\  Alphabet' nomyx -p alpha
check "a quoted word is completed unquoted" "Trend Micro" nomyx -p "'tr"
NOMYX=$work/empty check "NOMYX without a configuration" "" nomyx -p ""
NOMYX= check "an empty NOMYX is the working directory" "" nomyx -p ""
(cd "$work/other" && NOMYX= check "an empty NOMYX, from the configuration's directory" \
  'Alpha\  Alphabet Trend\ Micro' nomyx -p "")
unset NOMYX

cd "$work/imp" || exit 1
if [[ " $built_helpers " == *" nomyx-import "* ]]; then
  load nomyx-import
  check "import: options" "--help --output= --products= --skip-bad --strict --unique --version --version-text -o" \
    nomyx-import -
  check "import: an option by its start" "--products=" nomyx-import --p
  check "import: options after a report" "--skip-bad --strict" nomyx-import reports/v3.json --s
  check "import: directories after -o" "out reports" nomyx-import -o ""
  check "import: directories in -oDIR" "-oout" nomyx-import -oou
  check "import: directories after --output=" "reports" nomyx-import --output = r
  check "import: nothing after --version-text" "" nomyx-import --version-text ""
  check "import: report files" "notes.txt out reports" nomyx-import -o out ""
  check "import: files after --, no options" "" nomyx-import -- -
  check "import: nothing after --help" "" nomyx-import --help ""
  check "import: engines of a VirusTotal v3 report" "ALYac" nomyx-import reports/v3.json --products aly
  check "import: engines of a gzip label dump, after --products=" "Symantec" \
    nomyx-import -o out reports/labels.jsonl.gz --products = Sym
  check "import: the next name of a list" "Symantec,TrendMicro Symantec,TrendMicro-HouseCall" \
    nomyx-import reports/labels.jsonl.gz --products = Symantec,tr
  check "import: names in the list are not offered again, case ignored" "avast,AVG avast,AVware avast,Avast5" \
    nomyx-import reports/labels.jsonl.gz --products avast,av
  check "import: MetaDefender engines, quoted" 'Quick\ Heal' nomyx-import reports/md.json --products Qu
  check "import: engines of every report on the line" "AhnLab-V3 Ahnlab" \
    nomyx-import reports/md.json reports/v3.json --products ah
  check "import: no report on the line, no engines" "" nomyx-import -o out --products ""
  check "import: a missing file gives no engines" "" nomyx-import reports/none.json --products ""
fi
if [[ " $built_helpers " == *" nomyx-query "* ]]; then
  # Loaded on its own, the completion reads the titles with that of nomyx.
  complete -r nomyx 2>/dev/null
  unset -f _nomyx _nomyx_products _nomyx_titles
  load nomyx-query
  check "query: options by their start" "--complete --count --csv" nomyx-query --c
  check "query: files after --from" "notes.txt" nomyx-query --from no
  check "query: directories after --data" "out reports" nomyx-query --data ""
  check "query: installed products" "Sophos Symantec" nomyx-query -p s
  check "query: the products of --data" 'Alpha\  Alphabet' nomyx-query --data "$work/other" -p al
  check "query: the products of --data=" "Trend\ Micro" nomyx-query --data = "$work/other" --product tr
  NOMYX=$work/other check "query: NOMYX names the data set" "Trend\ Micro" nomyx-query -p t
  check "query: nothing after --" "" nomyx-query -- -p ""
fi
if [[ " $built_helpers " == *" nomyx-check "* ]]; then
  load nomyx-check
  check "check: options" "--help --version" nomyx-check -
  check "check: directories only" "out reports" nomyx-check ""
  check "check: nothing after --version" "" nomyx-check --version ""
fi
echo done
EOF
while IFS= read -r line; do
  case $line in
    FAIL:*) fail "${line#FAIL: }" ;;
    done) ;;
    *) echo "$line" >&2 ;;
  esac
done <"$work/results"
grep -qx 'done' "$work/results" || fail "the completion session did not run to its end"
finish
