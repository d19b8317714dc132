#!/usr/bin/env bash
# The README's walk through a data set of one's own, run as written with the
# Debian package's programs (unpacked with dpkg-deb -x, never installed), in
# a home directory of its own: import into ~/.local/share/nomyx, NOMYX in the
# profile, search, and nomyx -l saying how it found the data.
#
# usage: walk_test.sh BUILD_DIR SOURCE_DIR
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

build=$(absolute "$1")
source=$(absolute "$2")
[ -x "$build/nomyx-import" ] || skip "nomyx-import is not built (it needs libsimdjson-dev zlib1g-dev)"
need cpack dpkg-deb dpkg-shlibdeps setsid

# The commands: the first indented block after the section's heading.
awk '/^## A data set of your own$/ { section = 1; next }
     section && /^    / { block = 1; print substr($0, 5); next }
     block { exit }' "$source/README.md" >"$work/walk.sh"
grep -q "nomyx-import" "$work/walk.sh" || { fail "no walk found in README.md"; finish; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; finish; }
dpkg-deb -x "$work"/pkg/*.deb "$work/root"

home=$work/home
mkdir -p "$home" "$work/reports"
cp "$source/data/reports/avlabels-500.jsonl" "$work/reports/scans.jsonl"
walk_env=(env -u NOMYX HOME="$home" PATH="$work/root/usr/bin:$PATH")
run_in "$work/reports" "${walk_env[@]}" bash "$work/walk.sh"
expect_eq "the walk: its last command finds records" "$status" 1

listing_head="Configuration file: '$home/.local/share/nomyx/NOMYX.CFG' [found by environment variable]"
grep -qxF "$listing_head" <<<"$out" || fail "nomyx -l in the walk does not say: $listing_head"
X
for file in NOMYX.CFG NOMYX.DAT NOMYX.PRV; do
  expect_file "$home/.local/share/nomyx/$file"
done

# The README shows that line as the program prints it.
expect_eq "README's nomyx -l line" \
  "$(grep -F "[found by environment variable]" "$source/README.md" | sed 's/^ *//')" \
  "${listing_head//$home//home/ann}"

# A new login shell has NOMYX from the profile (/etc/profile may set PATH).
# shellcheck disable=SC2016  # $0 is the login shell's
run_in / "${walk_env[@]}" bash -l -c '"$0" -l' "$work/root/usr/bin/nomyx"
expect_eq "nomyx -l in a new login shell" "$(head -n 1 <<<"$out")" "$listing_head"

finish
