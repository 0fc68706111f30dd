#!/usr/bin/env bash
# nitidor-cli sharpen on a 6000 x 4000 RGB photo-like TIFF, side by side with
# ImageMagick's plain copy and its unsharp mask, on the same file, stored
# uncompressed and Deflate-compressed; and PNG output at the default and the
# smallest zlib level. Usage: bench/cli_bench.sh BUILD WORK [RUNS]
# (BUILD built with -DNITIDOR_BENCH=ON; WORK an empty scratch folder).
set -euo pipefail
build=$1
work=$2
runs=${3:-10}
cli=$build/src/cli/nitidor-cli

"$build/bench/bench_engine" write "$work/deflate.tif"
convert "$work/deflate.tif" -compress none "$work/none.tif"
for input in none deflate; do
  in=$work/$input.tif
  hyperfine -N -w 1 -r "$runs" --export-markdown "$work/$input.md" \
    -n "convert (copy)" "convert $in $work/im.tif" \
    -n "nitidor-cli --mat-size 0" "$cli sharpen -f $in $work/out.tif --mat-size 0" \
    -n "nitidor-cli (mat_size 5)" "$cli sharpen -f $in $work/out.tif" \
    -n "convert -unsharp 0x1" "convert $in -unsharp 0x1 $work/im.tif" >&2
  echo "TIFF stored $input:"
  cat "$work/$input.md"
done
hyperfine -N -w 1 -r "$runs" --export-markdown "$work/png.md" \
  -n "PNG level 3 (default)" "$cli sharpen -f $work/none.tif $work/out.png --mat-size 0" \
  -n "PNG level 6" "$cli sharpen -f $work/none.tif $work/out.png --mat-size 0 --compression 6" \
  -n "PNG level 9" "$cli sharpen -f $work/none.tif $work/out.png --mat-size 0 --compression 9" \
  -n "convert to PNG" "convert $work/none.tif $work/im.png" >&2
echo "PNG output:"
cat "$work/png.md"
for level in 3 6 9; do
  "$cli" sharpen -f "$work/none.tif" "$work/out.png" --mat-size 0 --compression $level
  echo "PNG level $level: $(stat -c %s "$work/out.png") bytes"
done
