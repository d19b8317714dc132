#!/usr/bin/env bash
# cpack -G ZIP in the Win32 build tree: the zip's name and contents, the texts
# with CR LF line ends, and nomyx.exe run under Wine from the unpacked zip,
# finding the data beside it.
#
# usage: zip_test.sh WIN32_BUILD_DIR VERSION POSIX_BUILD_DIR SOURCE_DIR [skip|fail]
#   the last argument says what a missing Win32 build is; skip by default.
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

win=$1
version=$2
build=$(absolute "$3")
source=$(absolute "$4")
if [ ! -f "$win/CPackConfig.cmake" ] || [ ! -f "$win/nomyx.exe" ]; then
  reason="no built Win32 tree in $win (configure it with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake and build it, see README)"
  [ "${5:-skip}" = fail ] || skip "$reason"
  fail "$reason"
  finish
fi
need cpack wine wineserver setsid
export WINEDEBUG=-all

cpack -G ZIP --config "$win/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G ZIP failed"; finish; }
name=nomyx-$version-win64
expect_eq "the package file" "$(cd "$work/pkg" && ls -- *.zip)" "$name.zip"
[ -f "$work/pkg/$name.zip" ] || finish

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$work/pkg/$name.zip") || fail "the zip does not unpack"
dir=$work/unpacked/$name
# nomyx-check.exe goes with it once the Win32 build makes it.
check_exe=
[ -f "$win/nomyx-check.exe" ] && check_exe=" ./$name/nomyx-check.exe"
expect_eq "the zip's contents" "$(cd "$work/unpacked" && find . -type f | LC_ALL=C sort | paste -sd ' ')" \
  "./$name/LICENSE.txt ./$name/NOMYX.CFG ./$name/NOMYX.DAT ./$name/NOMYX.PRV ./$name/README.txt ./$name/SOURCE.txt$check_exe ./$name/nomyx.exe"
for file in NOMYX.CFG NOMYX.DAT NOMYX.PRV; do
  expect_same_file "$dir/$file" "$source/data/$file"
done

# The texts: the same words, every line ended by CR LF.
# README.txt is the one written for Windows users, not the source tree's.
for pair in packaging/win32/README.txt:README.txt LICENSE:LICENSE.txt data/SOURCE.md:SOURCE.txt; do
  from=$source/${pair%:*}
  to=$dir/${pair#*:}
  [ -f "$to" ] || continue
  tr -d '\r' <"$to" | cmp -s - "$from" || fail "${pair#*:} is not ${pair%:*}"
  lines=$(grep -c '' "$to")
  crlf=$(grep -c $'\r$' "$to")
  expect_eq "${pair#*:}: lines ended by CR LF" "$crlf" "$lines"
done

# The README speaks to Windows users, not to those who build from source.
readme=$(tr -d '\r' <"$dir/README.txt")
grep -qF 'set NOMYX=C:\vdb' <<<"$readme" || fail "README.txt does not show NOMYX with a Windows path"
! grep -qiE 'cmake|apt-get|man page' <<<"$readme" || fail "README.txt speaks of building or Linux tools"

# nomyx.exe under Wine, from another working directory: it finds the data in
# its own directory and searches it as the POSIX build does.
wineserver -p5 >/dev/null 2>&1  # stays for 5 seconds after the last run
elsewhere=$(mktemp -d "$work/elsewhere.XXXXXX")
run_in "$elsewhere" env -u NOMYX wine "$dir/nomyx.exe" -l
expect_eq "nomyx.exe -l: exit status" "$status" 0
listing=$(tr -d '\r' <<<"$out")
[[ $(head -n 1 <<<"$listing") =~ ^Configuration\ file:\ \'.*\\nomyx\.cfg\'\ \[found\ in\ \.EXE\ directory\]$ ]] ||
  fail "nomyx.exe -l did not find its configuration beside it: $(head -n 1 <<<"$listing")"
expect_eq "nomyx.exe -l: the products" "$(tail -n +2 <<<"$listing")" \
  "$(sample_listing . | tail -n +2)"

for args in "zbot" "-p sophos ^troj/" "-f -c W32/Sality.AT"; do
  # shellcheck disable=SC2086
  run_in "$elsewhere" env -u NOMYX "$build/nomyx" $args
  want_out=$out want_status=$status
  # shellcheck disable=SC2086
  run_in "$elsewhere" env -u NOMYX wine "$dir/nomyx.exe" $args
  expect_eq "nomyx.exe $args: exit status" "$status" "$want_status"
  expect_eq "nomyx.exe $args: records" "$(tr -d '\r' <<<"$out")" "$want_out"
done

run_in "$elsewhere" env -u NOMYX wine "$dir/nomyx.exe" -h
grep -q "^Version $version {Win32}" <<<"$(tr -d '\r' <<<"$err")" ||
  fail "the banner does not name version $version: $err"

# nomyx-check.exe beside it finds the data it ships with clean.
run_in "$elsewhere" wine "$dir/nomyx-check.exe" "Z:$dir"
expect_eq "nomyx-check.exe: exit status" "$status" 0
expect_eq "nomyx-check.exe: report" "$(tr -d '\r' <<<"$out")" "Z:$dir: no flaws"

finish
