#!/usr/bin/env bash
# cmake --install into a temporary prefix, and with DESTDIR: the layout, the
# relative link in bin/, and the installed command finding its data from any
# working directory with no NOMYX.
#
# usage: install_test.sh BUILD_DIR [HELPER=0|1 ...]
#   HELPER=1 for each helper program (nomyx-import, ...) that the build has.
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

build=$(absolute "$1")
shift
source=$(absolute "$(dirname "$0")/../..")
need cmake setsid gzip

cmake --install "$build" --prefix "$work/p" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; finish; }
p=$work/p

# The layout.
for file in libexec/nomyx/NOMYX.CFG libexec/nomyx/NOMYX.DAT libexec/nomyx/NOMYX.PRV \
  share/man/man1/nomyx.1.gz share/bash-completion/completions/nomyx \
  share/doc/nomyx/README.md share/doc/nomyx/LICENSE share/doc/nomyx/SOURCE.md \
  share/doc/nomyx/copyright; do
  expect_file "$p/$file"
done
# The man pages are compressed, and say what the source pages say.
for page in "$p"/share/man/man1/*; do
  expect_eq "a man page's name" "${page%.1.gz}.1.gz" "$page"
  gzip -cd "$page" | cmp -s - "$source/man/$(basename "$page" .gz)" ||
    fail "$page is not the compressed man/$(basename "$page" .gz)"
done
# Packaging files stay out of an install of one's own.
[ ! -e "$p/share/lintian" ] || fail "the package's lintian overrides were installed"

[ -x "$p/libexec/nomyx/nomyx" ] && [ ! -L "$p/libexec/nomyx/nomyx" ] ||
  fail "libexec/nomyx/nomyx is not the program itself"
expect_same_file "$p/libexec/nomyx/NOMYX.DAT" "$build/NOMYX.DAT"
expect_eq "bin/nomyx is a relative link to the program" \
  "$(readlink "$p/bin/nomyx")" "../libexec/nomyx/nomyx"

for helper in "$@"; do
  name=${helper%=*}
  if [ "${helper#*=}" = 1 ]; then
    [ -x "$p/bin/$name" ] && [ ! -L "$p/bin/$name" ] || fail "bin/$name is not installed"
    expect_file "$p/share/man/man1/$name.1.gz"
    expect_file "$p/share/bash-completion/completions/$name"
  else
    [ ! -e "$p/bin/$name" ] || fail "bin/$name is installed but was not built"
    [ ! -e "$p/share/man/man1/$name.1.gz" ] || fail "the man page of $name, which was not built, is installed"
    [ ! -e "$p/share/bash-completion/completions/$name" ] ||
      fail "the completion of $name, which was not built, is installed"
  fi
done

# The installed command, called by its path, through PATH and through a
# further link of the user's own.
expect_working_program "$p/bin/nomyx" "$p/libexec/nomyx" "$build/nomyx"
expect_working_program "$p/libexec/nomyx/nomyx" "$p/libexec/nomyx" "$build/nomyx"
mkdir "$work/mybin"
ln -s "$p/bin/nomyx" "$work/mybin/nx"
expect_working_program "$work/mybin/nx" "$p/libexec/nomyx" "$build/nomyx"
run_in / env -u NOMYX PATH="$p/bin:$PATH" nomyx -l
expect_eq "nomyx -l through PATH" "$out" "$(sample_listing "$p/libexec/nomyx")"

# NOMYX still names another data set.
mkdir "$work/other"
printf 'Version: other\n|Alpha|Beta|\n' >"$work/other/nomyx.cfg"
run_in / env NOMYX="$work/other" "$p/bin/nomyx" -l
expect_eq "installed nomyx -l with NOMYX" "$out" \
  "Configuration file: '$work/other/nomyx.cfg' [found by environment variable]
Data/Config file version: other
(1)  : Alpha
(2)  : Beta "

# DESTDIR: the staged tree works where it stands, as a package's does.
[ -e /opt/nomyx ] && opt_existed=1 || opt_existed=0
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/nomyx >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install with DESTDIR failed"; }
expect_eq "DESTDIR: bin/nomyx is a relative link" \
  "$(readlink "$work/stage/opt/nomyx/bin/nomyx")" "../libexec/nomyx/nomyx"
expect_working_program "$work/stage/opt/nomyx/bin/nomyx" "$work/stage/opt/nomyx/libexec/nomyx" \
  "$build/nomyx"
[ "$opt_existed" = 1 ] || [ ! -e /opt/nomyx ] || fail "DESTDIR was not honoured: /opt/nomyx was written"

finish
