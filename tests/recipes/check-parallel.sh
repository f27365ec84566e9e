#!/usr/bin/env bash
# The two ways the user guide scales a recipe out, run here on a few files:
# GNU parallel (as the guide writes it), and the Slurm array script taken
# from the guide itself, each of its tasks run as Slurm would run it (the
# array variables set). Both must write what --each writes.
#   check-parallel.sh BUILD_DIR USER_GUIDE
set -euo pipefail
build=$1
guide=$2
if ! command -v parallel >/dev/null; then
  echo "check-parallel: skipped: GNU parallel is not installed (scripts/install-deps installs it)"
  exit 77
fi
export PATH="$build:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in out
for n in 1 2 3 4 5 6 7; do
  graventa-batch new 48 32 run "Fill constant" $((n * 30)) select 0 0 23 31 run "Fill constant" $((n * 11)) \
    save in/img$n.gif
done
printf 'run Invert 0\nrun "Histogram Equalize"\nrun Threshold 100\n' > recipe.txt
graventa-batch -f recipe.txt --each --out 'each/{name}.png' in/* 2> /dev/null

parallel --will-cite graventa-batch -f recipe.txt open {} save out/{/.}.png ::: in/*
for f in each/*.png; do
  cmp "$f" "out/$(basename "$f")" || { echo "check-parallel: GNU parallel wrote another $f"; exit 1; }
done

# The array job: the script between the guide's markers, three tasks.
awk '/<!-- slurm-array-script -->/{on=1; next} on && /^```bash/{next} on && /^```/{exit} on' "$guide" > array.sh
[ -s array.sh ] || { echo "check-parallel: no Slurm script in $guide"; exit 1; }
ls in/* > files.txt
rm -rf out/*
for task in 0 1 2; do
  SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=3 bash array.sh > "task$task.log"
  cat "task$task.log"
done
for f in each/*.png; do
  cmp "$f" "out/$(basename "$f")" || { echo "check-parallel: the array job wrote another $f"; exit 1; }
done
echo "check-parallel: passed"
