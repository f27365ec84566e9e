#!/usr/bin/env bash
# What `cmake --install` gives a user's system: installs the build tree into a
# staging prefix and checks every file there, that the installed driver runs,
# that the desktop entry validates and names its image types, and that the
# manual pages render without a warning and document every step of the driver.
#   check-install.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$stage/usr
failures=0
fail() { echo "check-install: $*" >&2; failures=$((failures + 1)); }

DESTDIR= "$cmake" --install "$build" --prefix "$prefix" >/dev/null

for f in bin/graventa bin/graventa-batch; do
  [ -x "$prefix/$f" ] || fail "$f is missing or not executable"
done
for f in share/applications/graventa.desktop share/icons/hicolor/scalable/apps/graventa.svg \
         share/icons/hicolor/64x64/apps/graventa.png share/man/man1/graventa.1 \
         share/man/man1/graventa-batch.1; do
  [ -s "$prefix/$f" ] || fail "$f is missing or empty"
done
[ "$failures" -eq 0 ] || exit 1

# The installed driver runs from the prefix, with nothing of the build tree.
help=$("$prefix/bin/graventa-batch" --help 2>&1) || fail "graventa-batch --help exits with $?"
info=$(cd "$stage" && GRAVENTA_SETTINGS=$stage/graventa.ini "$prefix/bin/graventa-batch" new 8 4 info 2>&1) ||
  fail "graventa-batch new 8 4 info exits with $?: $info"
grep -q "8X4X8" <<<"$info" || fail "graventa-batch info does not show the new image: $info"

# The desktop entry.
desktop=$prefix/share/applications/graventa.desktop
if command -v desktop-file-validate >/dev/null; then
  if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -Eq '(error|warning):' <<<"$out"; then
    fail "desktop-file-validate: $out"
  fi
else
  echo "check-install: desktop-file-validate not found, the entry is not validated"
fi
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "graventa %F" ] || fail "Exec is '$(entry Exec)'"
[ "$(entry Icon)" = "graventa" ] || fail "Icon is '$(entry Icon)'"
[ "$(entry Type)" = "Application" ] || fail "Type is '$(entry Type)'"
[ "$(entry Terminal)" = "false" ] || fail "Terminal is '$(entry Terminal)'"
mime=";$(entry MimeType)"
for type in image/bmp image/x-bmp image/x-ms-bmp image/gif image/png image/jpeg image/tiff; do
  [[ $mime == *";$type;"* ]] || fail "MimeType lacks $type"
done

# The icons: a whole SVG document, and a PNG of 64 by 64 pixels.
svg=$prefix/share/icons/hicolor/scalable/apps/graventa.svg
grep -q '<svg' "$svg" && grep -q '</svg>' "$svg" || fail "graventa.svg is not an SVG document"
png=$prefix/share/icons/hicolor/64x64/apps/graventa.png
[ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "graventa.png is not a PNG file"
[ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = 0000004000000040 ] || fail "graventa.png is not 64x64"

# The manual pages render without a warning; the driver's page describes every step its --help lists.
render() {
  if command -v groff >/dev/null; then
    groff -man -Tutf8 -ww -P-cbou "$1" 2>"$stage/warnings"
  else
    MANWIDTH=80 man --warnings -l "$1" 2>"$stage/warnings"
  fi
}
if command -v groff >/dev/null || command -v man >/dev/null; then
  for page in graventa.1 graventa-batch.1; do
    render "$prefix/share/man/man1/$page" >"$stage/$page.txt" || fail "$page does not render"
    if [ -s "$stage/warnings" ]; then fail "$page renders with warnings: $(cat "$stage/warnings")"; fi
    grep -q '^SYNOPSIS$' "$stage/$page.txt" || fail "$page has no SYNOPSIS"
  done
  steps=$(sed -n 's/^steps: //p; s/^       //p' <<<"$help" | tr '|' '\n' | awk '{print $1}')
  [ -n "$steps" ] || fail "graventa-batch --help lists no steps"
  text=$(cat "$stage/graventa-batch.1.txt")
  for step in $steps; do
    grep -Eq "^ {7}([a-z]+, )?$step( |,|$)" <<<"$text" || fail "graventa-batch.1 does not describe the step '$step'"
  done
  for section in SYNOPSIS STEPS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -q "^$section\$" <<<"$text" || fail "graventa-batch.1 has no $section section"
  done
  grep -q GRAVENTA_SETTINGS <<<"$text" && grep -q '\.config/graventa/graventa\.ini' <<<"$text" ||
    fail "graventa-batch.1 does not name the settings file"
else
  echo "check-install: neither groff nor man found, the manual pages are not rendered"
fi

[ "$failures" -eq 0 ]
