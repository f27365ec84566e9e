#!/usr/bin/env bash
# A recipe over many files: graventa-batch --each against ImageMagick's
# mogrify, side by side on the same files and the same cores.
#
# The files: FILES (default 1000) 8-bit palette PNG images of SIZE x SIZE
# (default 512) pixels. The work: Invert, Histogram Equalize and Threshold
# 128 in Graventa; -negate -equalize -threshold 50% in mogrify. Graventa
# runs --each -j JOBS (default 2); mogrify runs as JOBS processes over as
# many slices of the list, each on one thread. ROUNDS rounds (default 3) of
# each, alternating; the figures are files per second, the median and the
# range. Before that, what one start of graventa-batch costs (the
# application, its fonts, the frame window): the price GNU parallel pays per
# file.
#   bench_recipes.sh [BUILD_DIR]      (make bench runs it)
set -euo pipefail
build=${1:-build}
batch=$(realpath "$build/graventa-batch")
files=${FILES:-1000}
size=${SIZE:-512}
jobs=${JOBS:-2}
rounds=${ROUNDS:-3}
# /usr/local/bin may hold a stand-in convert: ImageMagick's own, from
# scripts/install-deps --bench.
magick_bin=/usr/bin
if [ ! -x "$magick_bin/mogrify" ] || [ ! -x "$magick_bin/convert" ]; then
  echo "bench_recipes: ImageMagick is not installed (scripts/install-deps --bench), skipped"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in
# Ten different pictures, each copied to a tenth of the files.
for k in 0 1 2 3 4 5 6 7 8 9; do
  "$magick_bin/convert" -seed $((k + 1)) -size "${size}x${size}" plasma:grey40-grey80 -blur 0x2 \
    -colorspace Gray -colors 256 -type Palette "PNG8:base$k.png"
done
for ((i = 0; i < files; i++)); do cp "base$((i % 10)).png" "in/img$i.png"; done
rm base*.png
printf 'run Invert 0\nrun "Histogram Equalize"\nrun Threshold 128\n' > recipe.txt
ls in/*.png > list.txt

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.1f", n / (b - a) }'; }
summary() {  # median and range of the rates given
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %.1f files/s (range %.1f .. %.1f)", m, v[1], v[NR] }'
}

echo "bench_recipes: $files files of ${size}x${size}, $jobs at a time, $rounds rounds, $(nproc) cores"

# One start of the driver: 20 runs of --help (the libraries loaded, nothing
# started) and of a step that makes a 1 x 1 image (the application, its
# fonts and the frame too), in wall time and in processor time.
starts() {
  local start end cpu
  start=$(now)
  cpu=$( { TIMEFORMAT='%U %S'; time (for i in $(seq 20); do "$batch" "$@" >/dev/null 2>&1 || true; done); } 2>&1 )
  end=$(now)
  awk -v a="$start" -v b="$end" -v c="$cpu" 'BEGIN { split(c, t, " ");
    printf "%.1f ms (%.1f ms of processor time)", (b - a) / 20 * 1000, (t[1] + t[2]) / 20 * 1000 }'
}
echo "one start of graventa-batch, libraries only (--help): $(starts --help)"
echo "one start of graventa-batch, application and frame (new 1 1): $(starts new 1 1)"

ours=() theirs=()
for ((r = 1; r <= rounds; r++)); do
  rm -rf out && mkdir out
  start=$(now)
  "$batch" -f recipe.txt --each --out 'out/{name}.png' -j "$jobs" in/*.png 2>/dev/null
  end=$(now)
  [ "$(ls out | wc -l)" -eq "$files" ] || { echo "bench_recipes: graventa-batch wrote $(ls out | wc -l) files"; exit 1; }
  ours+=("$(rate "$files" "$start" "$end")")

  rm -rf out && mkdir out
  split -n "l/$jobs" list.txt slice.
  start=$(now)
  for slice in slice.*; do
    MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 xargs -a "$slice" "$magick_bin/mogrify" -path out \
      -negate -equalize -threshold 50% &
  done
  wait
  end=$(now)
  rm -f slice.*
  [ "$(ls out | wc -l)" -eq "$files" ] || { echo "bench_recipes: mogrify wrote $(ls out | wc -l) files"; exit 1; }
  theirs+=("$(rate "$files" "$start" "$end")")
  echo "round $r: graventa-batch --each ${ours[-1]} files/s, mogrify ${theirs[-1]} files/s"
done
# The same recipe through GNU parallel, one start of the driver per file,
# on a fifth of the files: what --each saves by starting each worker once.
if command -v parallel >/dev/null; then
  rm -rf out && mkdir out
  head -n $((files / 5)) list.txt > fifth.txt
  start=$(now)
  parallel --will-cite -j "$jobs" -a fifth.txt "$batch" -f recipe.txt open {} save out/{/.}.png
  end=$(now)
  echo "GNU parallel -j $jobs, a start per file: $(rate $((files / 5)) "$start" "$end") files/s"
fi
echo "graventa-batch --each -j $jobs: $(summary "${ours[@]}")"
echo "mogrify x $jobs:               $(summary "${theirs[@]}")"
