#!/usr/bin/env bash
# Peak resident memory and time of nitidor-cli sharpen on large uncompressed
# TIFFs (24 MP to 1 GP), side by side with another build of it (BASE, say
# the last release; "-" for none) and with vips' copy and convolution when
# vips is installed. Each image is made when its turn comes and removed
# after it, so WORK needs room for two copies of the largest (6 GB).
# Usage: bench/stream_bench.sh CLI BASE WORK [RUNS [SIZES...]]
# SIZES are WIDTHxHEIGHTxCHANNELS (default: the five of docs/speed.md).
# Prints one markdown row per image: median seconds and peak MB of RUNS runs.
set -euo pipefail
cli=$1
base=$2
work=$3
runs=${4:-3}
shift $(($# < 4 ? $# : 4))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(6000x4000x3 12000x8333x3 32680x21850x3 40000x25000x1 40000x25000x3)
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"

# Median time and peak memory of a command over the runs, as "1.23 s, 456 MB";
# "refused" when it fails.
measure() {
  local times=() peaks=() line
  for ((r = 0; r < runs; r++)); do
    if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2>&1; then
      echo "refused"
      return
    fi
    line=$(tail -1 "$work/time.txt")
    times+=("${line% *}")
    peaks+=("${line#* }")
  done
  local t m
  t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  m=$(printf '%s\n' "${peaks[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "$t s, $((m / 1024)) MB"
}

# vips' integer masks of ones, normalised by their sum.
mask() {
  local n=$1 row
  row=$(printf '1 %.0s' $(seq "$n"))
  {
    echo "$n $n $((n * n)) 0"
    for ((i = 0; i < n; i++)); do echo "$row"; done
  } > "$work/mask$n.mat"
}

have_vips=false
command -v vips > /dev/null && have_vips=true && mask 11

echo "| image | nitidor-cli m=0 | m=5 | m=25 | base m=0 | base m=5 | base m=25 | vips copy | vips conv 11 × 11 |"
echo "|---|---|---|---|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  IFS=x read -r w h c <<< "$size"
  in=$work/in.tif
  out=$work/out.tif
  python3 "$here/big_tiff.py" "$w" "$h" "$c" "$in"
  cat "$in" > /dev/null  # into the page cache, for every contender alike
  row="| $w × $h × $c"
  for m in 0 5 25; do
    row+=" | $(measure "$cli" sharpen -f "$in" "$out" --mat-size $m --max-pixels 2000000000)"
  done
  for m in 0 5 25; do
    if [ "$base" = - ]; then
      row+=" | –"
    else
      row+=" | $(measure "$base" sharpen -f "$in" "$out" --mat-size $m --max-pixels 2000000000)"
    fi
  done
  if $have_vips; then
    row+=" | $(measure vips copy "$in" "$out")"
    row+=" | $(measure vips conv "$in" "$out" "$work/mask11.mat" --precision integer)"
  else
    row+=" | – | –"
  fi
  echo "$row |"
  rm -f "$in" "$out"
done
