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
  share/man/man1/zelvarprog.1 share/man/man1/zelvarprog-cli.1 share/man/man1/zelvarprog-sim.1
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
for page in "$prefix"/share/man/man1/*.1; do
  [ -f "$page" ] || continue
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "manual page $(basename "$page"): $warnings"
done

[ "$failed" -eq 0 ] && echo "install tree: all checks passed"
exit "$failed"
