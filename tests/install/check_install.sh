#!/usr/bin/env bash
# Installs the build folder given as $1 into a temporary prefix and checks the
# result as a user's system would see it. Prints one line per failed check and
# exits 1 when any failed.
set -uo pipefail
build=${1:?usage: check_install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"

expected=(
  bin/zelvarprog bin/zelvarprog-cli bin/zelvarprog-sim
  share/applications/ru.zelvar.ZelvarProg.desktop
  share/metainfo/ru.zelvar.ZelvarProg.metainfo.xml
  share/icons/hicolor/scalable/apps/zelvarprog.svg
  share/icons/hicolor/48x48/apps/zelvarprog.png
  share/icons/hicolor/128x128/apps/zelvarprog.png
  share/icons/hicolor/256x256/apps/zelvarprog.png
  share/man/man1/zelvarprog.1.gz share/man/man1/zelvarprog-cli.1.gz share/man/man1/zelvarprog-sim.1.gz
  share/bash-completion/completions/zelvarprog share/bash-completion/completions/zelvarprog-cli
  share/bash-completion/completions/zelvarprog-sim
  share/doc/zelvarprog/copyright share/doc/zelvarprog/changelog.gz
)
for f in "${expected[@]}"; do [ -f "$prefix/$f" ] || fail "missing $f"; done
# Nothing of the tests or the benchmarks is installed.
extra=$(find "$prefix" -type f \( -name 'test_*' -o -name 'bench_*' -o -name '*fake*' \))
[ -z "$extra" ] || fail "test files installed: $extra"

for p in zelvarprog zelvarprog-cli zelvarprog-sim; do
  exe="$prefix/bin/$p"
  [ -x "$exe" ] || continue
  out=$(cd / && timeout 20 "$exe" --version 2>&1) || fail "$p --version exited $?: $out"
  case "$out" in *"$p"*) ;; *) fail "$p --version does not name the program: $out" ;; esac
  out=$(cd / && timeout 20 "$exe" --help 2>&1) || fail "$p --help exited $?"
  [ -n "$out" ] || fail "$p --help printed nothing"
done

desktop-file-validate "$prefix/share/applications/ru.zelvar.ZelvarProg.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/ru.zelvar.ZelvarProg.metainfo.xml" > /dev/null ||
  fail "appstreamcli validate"
version=$(cd / && timeout 20 "$prefix/bin/zelvarprog-cli" --version 2>/dev/null | awk '{print $2}')
release_date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' \
  "$prefix/share/metainfo/ru.zelvar.ZelvarProg.metainfo.xml")
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/ru.zelvar.ZelvarProg.metainfo.xml" ||
  fail "the AppStream release is not version $version"

# Compressed as Debian wants it: gzip -9n keeps no file name and no time stamp
# (the flags byte and the four time bytes of the header are zero).
gzip_clean() {
  gzip -t "$1" 2> /dev/null || { fail "$(basename "$1") is not gzip"; return; }
  [ "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' ')" = 0000000000 ] || fail "$(basename "$1") keeps a name or a time"
}
for page in "$prefix"/share/man/man1/*.1.gz; do
  [ -f "$page" ] || continue
  name=$(basename "$page")
  gzip_clean "$page"
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "manual page $name: $warnings"
  # The heading follows the build's version and the source date the metadata has too.
  th=$(zcat "$page" | head -1)
  case "$th" in
    *"\"$release_date\" \"ZelvarProg $version\""*) ;;
    *) fail "$name heading is not of version $version and date $release_date: $th" ;;
  esac
done

doc="$prefix/share/doc/zelvarprog"
gzip_clean "$doc/changelog.gz"
top=$(zcat "$doc/changelog.gz" 2> /dev/null | head -1)
case "$top" in "zelvarprog ($version) "*) ;; *) false ;; esac ||
  fail "the changelog's latest entry is not version $version: $top"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "copyright is not in the machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" && grep -q '^ Permission is hereby granted' "$doc/copyright" ||
  fail "copyright lacks the licence text"

[ "$failed" -eq 0 ] && echo "install tree: all checks passed"
exit "$failed"
