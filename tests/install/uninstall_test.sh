#!/usr/bin/env bash
# The uninstaller that cmake --install leaves beside the program removes what
# that install put in the prefix and the directories it made, and nothing
# else: not what was there before, not what was changed since, not what cpack
# installed, even after cpack has rewritten build/install_manifest.txt.
#
# usage: uninstall_test.sh BUILD_DIR
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

build=$(absolute "$1")
need cmake cpack

install_to() {  # prefix [DESTDIR]
  DESTDIR=${2-} cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; finish; }
}
uninstall() {  # uninstaller
  cmake -P "$1" >"$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log" >&2; fail "the uninstaller failed"; }
}
tree() {
  (cd "$1" && find . | LC_ALL=C sort)
}

# A prefix in use: its bin/ and share/ hold files of their own.
p=$work/p
mkdir -p "$p/bin" "$p/share/applications"
echo mine >"$p/bin/other"
echo mine >"$p/share/applications/other.desktop"
before=$(tree "$p")
install_to "$p"
[ -f "$p/libexec/nomyx/uninstall.cmake" ] || { fail "no uninstaller in libexec/nomyx"; finish; }
# cpack installs into its own tree and rewrites the build tree's manifest with
# the package's paths.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
grep -q "^/usr/" "$build/install_manifest.txt" ||
  fail "cpack left the build tree's manifest alone: this test no longer shows the case"
uninstall "$p/libexec/nomyx/uninstall.cmake"
expect_eq "the prefix after uninstalling" "$(tree "$p")" "$before"

# Installed twice into a prefix that did not exist; then the user changed a
# data file, pointed the command elsewhere and kept notes among the docs.
q=$work/q
install_to "$q"
install_to "$q"
echo "|mine|" >>"$q/libexec/nomyx/NOMYX.DAT"
ln -sfn /bin/true "$q/bin/nomyx"
echo mine >"$q/share/doc/nomyx/notes"
uninstall "$q/libexec/nomyx/uninstall.cmake"
got=$(tree "$q" | paste -sd ' ')
expect_eq "what stays: the changed files, the user's, and their directories" "$got" \
  ". ./bin ./bin/nomyx ./libexec ./libexec/nomyx ./libexec/nomyx/NOMYX.DAT ./share ./share/doc ./share/doc/nomyx ./share/doc/nomyx/notes"
for kept in "$q/libexec/nomyx/NOMYX.DAT" "$q/bin/nomyx"; do
  grep -qF "$kept" "$work/uninstall.log" || fail "the uninstaller does not name $kept as kept"
done

# Staged with DESTDIR and moved as a whole: the uninstaller works from where
# the tree is now.
install_to /opt/nomyx "$work/stage"
mkdir "$work/moved"
mv "$work/stage/opt/nomyx" "$work/moved/nomyx"
uninstall "$work/moved/nomyx/libexec/nomyx/uninstall.cmake"
expect_eq "a moved tree after uninstalling" "$(tree "$work/moved")" "."

finish
