#!/usr/bin/env bash
# cpack -G DEB: the package's name, control fields and contents, and the
# program run from the package unpacked with dpkg-deb -x (never installed).
#
# usage: deb_test.sh BUILD_DIR PACKAGE_VERSION SOURCE_DIR [HARDENED]
#   PACKAGE_VERSION is the program's version and the package's revision, 3.25-1.
#   HARDENED is OFF for a build without the hardening flags (the sanitizer
#   build): its programs are then not checked for them.
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

build=$(absolute "$1")
version=$2
source=$(absolute "$3")
hardened=${4:-ON}
need cpack dpkg dpkg-deb dpkg-shlibdeps objdump readelf setsid gzip

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; finish; }

arch=$(dpkg --print-architecture)
deb=$work/pkg/nomyx_${version}_${arch}.deb
expect_eq "the package file" "$(cd "$work/pkg" && ls -- *.deb)" "nomyx_${version}_${arch}.deb"
[ -f "$deb" ] || finish

# Control fields, as apt show prints them.
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "Package" "$(field Package)" nomyx
expect_eq "Version" "$(field Version)" "$version"
expect_eq "Architecture" "$(field Architecture)" "$arch"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@]+@[^@]+\>$ ]] || fail "Maintainer is no name and address: $(field Maintainer)"
# Every library that the program needs is declared, with a version.
depends=$(field Depends)
dpkg-deb -x "$deb" "$work/root"
for library in $(objdump -p "$work/root/usr/libexec/nomyx/nomyx" | awk '$1 == "NEEDED" { print $2 }'); do
  case $library in
    libc.so.* | libm.so.*) package=libc6 ;;
    libstdc++.so.6) package=libstdc++6 ;;
    libgcc_s.so.1) package=libgcc-s1 ;;
    *) fail "the program needs $library, which this test does not know"; continue ;;
  esac
  [[ ,$depends, == *[,\ ]"$package ("* ]] || fail "Depends lacks a versioned $package for $library: $depends"
done
description=$(field Description)
expect_eq "Description: its summary" "$(head -n 1 <<<"$description")" \
  "cross-reference virus names between anti-virus products"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no extended text: $description"
[[ $(sed -n 2p <<<"$description") != *cross-reference* ]] || fail "Description repeats its summary"
grep -q 'Troj\|sample data set' <<<"$description" || fail "Description does not say what comes with it"

# Contents: everything under /usr, the program and its data in libexec, owned
# by root with the usual modes.
dpkg-deb -c "$deb" >"$work/contents"
while read -r mode owner _ _ _ path rest; do
  [[ $path == ./usr/* || $path == ./ ]] || fail "entry outside /usr: $path"
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case $path in
    ./usr/libexec/nomyx/nomyx) expect_eq "mode of the program" "$mode" -rwxr-xr-x ;;
    ./usr/libexec/nomyx/NOMYX.*) expect_eq "mode of $path" "$mode" -rw-r--r-- ;;
    ./usr/bin/nomyx) expect_eq "/usr/bin/nomyx" "$mode $rest" "lrwxrwxrwx -> ../libexec/nomyx/nomyx" ;;
  esac
done <"$work/contents"
for path in ./usr/bin/nomyx ./usr/libexec/nomyx/nomyx ./usr/libexec/nomyx/NOMYX.CFG \
  ./usr/libexec/nomyx/NOMYX.DAT ./usr/libexec/nomyx/NOMYX.PRV ./usr/share/man/man1/nomyx.1.gz \
  ./usr/share/bash-completion/completions/nomyx ./usr/share/doc/nomyx/README.md \
  ./usr/share/doc/nomyx/LICENSE ./usr/share/doc/nomyx/SOURCE.md \
  ./usr/share/doc/nomyx/copyright ./usr/share/doc/nomyx/changelog.Debian.gz \
  ./usr/share/lintian/overrides/nomyx; do
  grep -q " $path\( ->.*\)\?$" "$work/contents" || fail "the package lacks $path"
done
# Every man page of a program in the package, compressed.
for page in "$source"/man/*.1; do
  name=$(basename "$page" .1)
  [ "$name" = nomyx ] || [ -e "$work/root/usr/bin/$name" ] || continue
  installed=$work/root/usr/share/man/man1/$name.1.gz
  gzip -cd "$installed" 2>/dev/null | cmp -s - "$page" || fail "the package's $installed is not man/$(basename "$page")"
done
# What an install of one's own has and a package must not.
! grep -q "uninstall\|install-manifest" "$work/contents" || fail "the package holds the uninstaller"

# The changelog's latest entry is this version; the copyright names both
# licences in machine-readable form.
changelog=$(gzip -cd "$work/root/usr/share/doc/nomyx/changelog.Debian.gz" | head -n 1)
[[ $changelog == "nomyx ($version) "* ]] ||
  fail "the changelog's latest entry is not $version: $changelog (packaging/changelog)"
copyright=$work/root/usr/share/doc/nomyx/copyright
expect_eq "copyright: format" "$(head -n 1 "$copyright")" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
grep -q "^License: Expat$" "$copyright" || fail "copyright lacks the sample data's MIT (Expat) licence"
grep -q "MaliciaLab" "$copyright" || fail "copyright does not credit the sample data's authors"

# Every program is built hardened: position-independent, full RELRO with
# immediate binding, and the stack protector (lintian checks the fortified
# functions).
for program in "$work/root/usr/libexec/nomyx/nomyx" "$work"/root/usr/bin/*; do
  [ "$hardened" = ON ] || break
  [ -L "$program" ] && continue
  name=${program#"$work/root"}
  expect_eq "$name: position-independent" "$(readelf -hW "$program" | awk '$1 == "Type:" { print $2 }')" DYN
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no RELRO"
  readelf -dW "$program" | grep -q "BIND_NOW\|FLAGS_1.* NOW" || fail "$name does not bind immediately"
  readelf -sW --dyn-syms "$program" | grep -q __stack_chk_fail || fail "$name has no stack protector"
done

# Unpacked, the program runs from where it stands and finds its data.
expect_working_program "$work/root/usr/bin/nomyx" "$work/root/usr/libexec/nomyx" "$build/nomyx"

# The banner carries the package's version.
run_in / env -u NOMYX "$work/root/usr/bin/nomyx" -h
grep -q "^Version ${version%-*} {" <<<"$err" || fail "the banner does not name version ${version%-*}: $err"

finish
