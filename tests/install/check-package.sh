#!/usr/bin/env bash
# The Debian package `make package` makes: built from the build tree into a
# temporary folder, it holds every installed file under /usr and names the
# package, its maintainer and the Qt run time it needs.
#   check-package.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; exit 1; }
debs=("$out"/graventa_*.deb)
[ -f "${debs[0]}" ] || { echo "check-package: no graventa_*.deb in $(ls "$out")" >&2; exit 1; }
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb")
for f in usr/bin/graventa usr/bin/graventa-batch usr/share/applications/graventa.desktop \
         usr/share/icons/hicolor/scalable/apps/graventa.svg usr/share/icons/hicolor/64x64/apps/graventa.png \
         usr/share/man/man1/graventa.1 usr/share/man/man1/graventa-batch.1; do
  grep -q " \./$f\(\.gz\)\?\$" <<<"$contents" || fail "the package lacks /$f"
done

[ "$(dpkg-deb -f "$deb" Package)" = graventa ] || fail "the package is named $(dpkg-deb -f "$deb" Package)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6printsupport6 qt6-qpa-plugins; do
  [[ $depends == *"$p"* ]] || fail "Depends lacks $p: $depends"
done

[ "$failures" -eq 0 ]
