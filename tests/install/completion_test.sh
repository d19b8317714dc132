#!/usr/bin/env bash
# The bash completion as installed: bash-completion finds it under the
# prefix, and its function, called with COMP_WORDS and COMP_CWORD set, offers
# the options while they may come and, after -p, the products of the
# configuration that nomyx would read.
#
# usage: completion_test.sh BUILD_DIR
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

build=$(absolute "$1")
framework=
for candidate in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
  [ -f "$candidate" ] && framework=$candidate && break
done
[ -n "$framework" ] || skip "bash-completion is not installed"
need cmake

cmake --install "$build" --prefix "$work/p" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; finish; }

# Another configuration: names in mixed case, CR LF line ends, a title that
# is part of another, a title with a blank.
mkdir "$work/other" "$work/empty"
printf 'Version: other\r\n|Alpha|Alphabet|Trend Micro|\r\n' >"$work/other/NoMyX.CfG"

export framework work
bash --norc --noprofile <<'EOF' >"$work/results" 2>&1 || fail "the completion session failed"
set -u
. "$framework"
p=$work/p
XDG_DATA_DIRS=$p/share __load_completion nomyx || echo "FAIL: bash-completion did not find the completion under $p/share"
function=$(complete -p nomyx 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[ -n "$function" ] || { echo "FAIL: no completion function for nomyx"; exit 0; }

# Completes the last of the given words; prints the candidates sorted, on
# one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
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
