#!/usr/bin/env bash
# lintian on the Debian package that cpack makes: no error and no warning.
# Tags of the lower levels (info, pedantic) are shown but do not fail.
#
# usage: lintian_test.sh BUILD_DIR
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

build=$(absolute "$1")
need cpack dpkg-shlibdeps
command -v lintian >/dev/null 2>&1 || skip "lintian is not installed (Debian: apt-get install lintian)"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; finish; }
deb=$(ls "$work"/pkg/*.deb)

# lintian warns on stderr when run as root; its tags go to stdout.
lintian --info --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err"
status=$?
cat "$work/lintian.log"
grep -E '^[EW]: ' "$work/lintian.log" >&2 && fail "lintian reports errors or warnings"
[ "$status" -eq 0 ] || { cat "$work/lintian.err" >&2; fail "lintian failed: exit status $status"; }
finish
