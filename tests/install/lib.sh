# Helpers for the install and package tests, sourced by each of them.
#
# A test script exits 0 when every check held, 1 when one failed (each failure
# is printed), and 77 (which CTest counts as skipped) when the machine lacks
# a tool that the test needs.

set -u
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

skip() {
  echo "SKIP: $*"
  exit 77
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  exit 0
}

expect_eq() {  # what, got, want
  if [ "$2" != "$3" ]; then
    fail "$1"
    if [ "$(printf '%s' "$2$3" | grep -c '')" -le 2 ]; then
      printf '  got:  %s\n  want: %s\n' "$2" "$3" >&2
    else
      diff -u --label want --label got <(printf '%s\n' "$3") <(printf '%s\n' "$2") | head -n 30 >&2
    fi
  fi
}

# An absolute path, for arguments that the scripts use from other directories.
absolute() {
  (cd "$1" && pwd -P)
}

expect_file() {
  [ -f "$1" ] || fail "missing file $1"
}

# Files of the same bytes.
expect_same_file() {
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

# A fresh directory, removed again when the script ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/nomyx-test.XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT

# Runs a program in a new session, with no controlling terminal and so no
# console keys, from the working directory $1 with standard input from
# /dev/null. Sets out, err and status.
run_in() {
  local cwd=$1
  shift
  (cd "$cwd" && setsid -w "$@" </dev/null >"$work/.out" 2>"$work/.err")
  status=$?
  out=$(cat "$work/.out")
  err=$(cat "$work/.err")
}

# The product listing of a configuration found beside the program, as nomyx
# prints it for the sample data, with the directory as given.
sample_listing() {
  printf "%s\n" \
    "Configuration file: '$1/NOMYX.CFG' [found in .EXE directory]" \
    "Data/Config file version: avclass500 sample 2016-07-08" \
    "(1)  : Avast     " \
    "(2)  : AVG       " \
    "(3)  : Avira     " \
    "(4)  : ClamAV    " \
    "(5)  : DrWeb     " \
    "(6)  : Fortinet  " \
    "(7)  : GData     " \
    "(8)  : Ikarus    " \
    "(9)  : McAfee    " \
    "(10) : Panda     " \
    "(11) : Sophos    " \
    "(12) : Symantec  " \
    "(13) : TrendMicro"
}

# Checks that the program at $1 (a link or the program itself) lists the
# sample data found in the directory $2, and searches it from an unrelated
# working directory with the same result as the build tree's program $3.
expect_working_program() {
  local program=$1 directory=$2 reference=$3 elsewhere
  elsewhere=$(mktemp -d "$work/elsewhere.XXXXXX")
  run_in "$elsewhere" env -u NOMYX "$program" -l
  expect_eq "$program -l: exit status" "$status" 0
  expect_eq "$program -l: product listing" "$out" "$(sample_listing "$directory")"

  local args
  for args in "zbot" "-p sophos ^troj/" "-f -c W32/Sality.AT"; do
    # shellcheck disable=SC2086
    run_in "$elsewhere" env -u NOMYX "$reference" $args
    local want_out=$out want_err=$err want_status=$status
    [ "$want_status" = 1 ] && [ -n "$want_out" ] ||
      fail "the build tree's program found nothing for $args: the comparison proves little"
    # shellcheck disable=SC2086
    run_in / env -u NOMYX "$program" $args
    expect_eq "$program $args: exit status" "$status" "$want_status"
    expect_eq "$program $args: records" "$out" "$want_out"
    expect_eq "$program $args: error stream" "$err" "$want_err"
  done
}
