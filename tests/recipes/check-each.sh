#!/usr/bin/env bash
# `graventa-batch --each`: a recipe over a folder in which one file is no
# image. Every other file is written, and the same as the recipe run on it
# alone; the bad one is named with its reason, leaves no output, and the run
# exits 1. Then a run with nothing wrong exits 0.
#   check-each.sh GRAVENTA_BATCH
set -euo pipefail
batch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in
for n in 1 2 3 4 5; do
  "$batch" new 40 30 run "Fill constant" $((n * 40)) select 0 0 19 29 run "Fill constant" $((n * 7)) save in/f$n.gif
done
echo "not an image" > in/bad.gif
printf 'run Invert 0\nrun "Histogram Equalize"\nrun Threshold 100\n' > recipe.txt

status=0
"$batch" -f recipe.txt --each --out 'out/{name}.png' -j 2 in/* 2> err.txt || status=$?
cat err.txt
[ "$status" -eq 1 ] || { echo "check-each: exit status $status, not 1"; exit 1; }
grep -q '^in/bad.gif: open: ' err.txt || { echo "check-each: the bad file is not named"; exit 1; }
grep -q '5 of 6 files written, 1 failed' err.txt || { echo "check-each: no summary"; exit 1; }
[ ! -e out/bad.png ] || { echo "check-each: the bad file has an output"; exit 1; }
[ "$(ls out | wc -l)" -eq 5 ] || { echo "check-each: out/ holds $(ls out)"; exit 1; }
for n in 1 2 3 4 5; do
  "$batch" -f recipe.txt open in/f$n.gif save alone.png
  cmp out/f$n.png alone.png || { echo "check-each: f$n.png differs from the recipe run alone"; exit 1; }
done

rm in/bad.gif
"$batch" -f recipe.txt --each --out 'again/{name}.{ext}' -j 1 in/* 2> err.txt || { cat err.txt; exit 1; }
[ -s again/f3.gif ] || { echo "check-each: {ext} was not kept"; exit 1; }
echo "check-each: passed"
