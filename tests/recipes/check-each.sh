#!/usr/bin/env bash
# `graventa-batch --each`: a recipe over a folder in which one file is no
# image. Every other file is written, and the same as the recipe run on it
# alone; the bad one is named with its reason, leaves no output, and the run
# exits 1. Then a run with nothing wrong exits 0, and one whose worker is
# killed in the middle fails that worker's file alone.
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
# A worker killed in the middle fails only the file it had: another worker
# takes the rest, and no output is left half-written.
for n in $(seq 30); do cp in/f$((n % 5 + 1)).gif in/many$n.gif; done
printf 'run Zoom 16 16\nrun Median\nrun Zoom 0.0625 0.0625\n' > slow.txt
"$batch" -f slow.txt --each --out 'killed/{name}.png' -j 1 in/many*.gif 2> err.txt &
driver=$!
for _ in $(seq 600); do
  [ "$(ls killed 2>/dev/null | wc -l)" -ge 1 ] && break
  sleep 0.05
done
kill -9 "$(pgrep -P "$driver" | head -n 1)"
status=0
wait "$driver" || status=$?
cat err.txt
[ "$status" -eq 1 ] || { echo "check-each: exit status $status after a killed worker, not 1"; exit 1; }
grep -q 'killed by signal 9' err.txt || { echo "check-each: the killed worker's file is not named"; exit 1; }
grep -q '29 of 30 files written, 1 failed' err.txt || { echo "check-each: the other files were not all written"; exit 1; }
# The killed file's output is there only if it was put in place whole
# before the worker died (it may have died before saying so).
killed=$(sed -n 's|^in/\(many[0-9]*\)\.gif: the worker process was killed.*|\1|p' err.txt)
for f in killed/* killed/.[!.]*; do
  [ -e "$f" ] || continue
  case "$f" in killed/many*.png) ;; *) echo "check-each: a stray file $f"; exit 1 ;; esac
done
[ "$(ls -A killed | wc -l)" -ge 29 ] || { echo "check-each: killed/ holds $(ls -A killed)"; exit 1; }
# manyN is a copy of the same image as many(N-5) or many(N+5).
n=${killed#many}
partner=$(( n > 5 ? n - 5 : n + 5 ))
if [ -e "killed/$killed.png" ] && ! cmp -s "killed/$killed.png" "killed/many$partner.png"; then
  echo "check-each: $killed.png is not whole"
  exit 1
fi
echo "check-each: passed"
