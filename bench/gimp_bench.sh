#!/usr/bin/env bash
# The plug-in's whole run in a real headless GIMP 2.10, timed against a
# baseline plug-in that does only the same tile traffic (nitidor-bench-copy:
# every tile read, written through the shadow, merged as one undo step), and
# the peak memory of both plug-in processes on large images. The same on
# 16-bit copies of the images, against a baseline that does only the same
# GEGL traffic (nitidor-bench-gegl-copy: the drawable read through its buffer
# in bands of rows, written through the shadow buffer, merged as one undo
# step); GIMP also writes those copies as 16-bit TIFFs into WORK_DIR
# (photo16.tif, tall16.tif and wide16.tif) for timing nitidor-cli.
#
#   bench/gimp_bench.sh BUILD_DIR WORK_DIR PHOTO REPS
#
# PHOTO is the 6000 x 4000 picture (any file GIMP loads). For each thread
# setting (NITIDOR_THREADS=1, =4 and none, the plug-in's own choice) one GIMP
# session times, REPS times in this order, the baseline and the plug-in at
# mat_size 5, 12 and 25 on that picture; the time of a call is its whole PDB
# call from Script-Fu: plug-in start, filter design, tiles, merge and exit.
# The 16-bit calls run in the session of the plug-in's own choice of threads.
# Peak memory comes from /usr/bin/time wrapped around each plug-in process
# of a second session, on images made in GIMP itself.
# Prints "key value" lines: seconds of each call, kilobytes of peak memory.
set -euo pipefail
build=$1 work=$2 photo=$3 reps=$4

profile=$work/gimp-profile
# A full user install on a new folder; the plug-ins go in afterwards, so the
# next start queries them.
rm -rf "$profile"
GIMP2_DIRECTORY=$profile timeout 120 gimp -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1

# Arguments are env's: variables to unset (-u NAME) or set (NAME=VALUE).
gimp_batch() {
  env "$@" GIMP2_DIRECTORY="$profile" timeout 3600 gimp -i -d -f -b - >"$work/gimp.log" 2>&1
}

scheme_common='
(define (elapsed t0 t1)
  (+ (- (car t1) (car t0)) (/ (- (cadr t1) (cadr t0)) 1000000.0)))
(define (repeat n thunk) (if (> n 0) (begin (thunk) (repeat (- n 1) thunk))))
(define (sharpen img drw m)
  (plug-in-nitidor RUN-NONINTERACTIVE img drw m 1.0 0.0 0.5 0.01))
(define (copy img drw) (plug-in-nitidor-bench-copy RUN-NONINTERACTIVE img drw))
(define (gegl-copy img drw) (plug-in-nitidor-bench-gegl-copy RUN-NONINTERACTIVE img drw))
(define (tiff img name)
  (file-tiff-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) name name 0))
'

# Timing: the real plug-in binaries.
install -m 755 "$build/src/plugin/nitidor" "$profile/plug-ins/nitidor"
install -m 755 "$build/bench/nitidor-bench-copy" "$profile/plug-ins/nitidor-bench-copy"
install -m 755 "$build/bench/nitidor-bench-gegl-copy" "$profile/plug-ins/nitidor-bench-gegl-copy"
for threads in 1 4 default; do
setting=()
deep=
[ "$threads" = default ] || setting=(NITIDOR_THREADS=$threads)
[ "$threads" = default ] && deep='
  (on-copy16 (lambda (img drw) (timed "gimp_deep_baseline" (lambda () (gegl-copy img drw)))))
  (on-copy16 (lambda (img drw) (timed "gimp_deep_5" (lambda () (sharpen img drw 5)))))
  (on-copy16 (lambda (img drw) (timed "gimp_deep_25" (lambda () (sharpen img drw 25)))))'
gimp_batch -u NITIDOR_THREADS "${setting[@]}" <<SCHEME
$scheme_common
(define out (open-output-file "$work/gimp-times.txt"))
(define (timed label thunk)
  (let* ((t0 (gettimeofday)) (ok (catch #f (thunk))) (t1 (gettimeofday)))
    (display (if ok label "failed") out) (display " " out)
    (display (elapsed t0 t1) out) (newline out)))
(define photo (car (gimp-file-load RUN-NONINTERACTIVE "$photo" "$photo")))
; A fresh copy of the picture for each call, so that no call finds the undo
; steps of earlier ones.
(define (on-copy-of source thunk)
  (let* ((img (car (gimp-image-duplicate source)))
         (drw (car (gimp-image-get-active-drawable img))))
    (thunk img drw)
    (gimp-image-delete img)))
(define (on-copy thunk) (on-copy-of photo thunk))
(define photo16 (car (gimp-image-duplicate photo)))
(gimp-image-convert-precision photo16 PRECISION-U16-GAMMA)
(tiff photo16 "$work/photo16.tif")
(define (on-copy16 thunk) (on-copy-of photo16 thunk))
(repeat $reps (lambda ()
  (on-copy (lambda (img drw) (timed "gimp_baseline_$threads" (lambda () (copy img drw)))))
  (on-copy (lambda (img drw) (timed "gimp_plugin_5_$threads" (lambda () (sharpen img drw 5)))))
  (on-copy (lambda (img drw) (timed "gimp_plugin_12_$threads" (lambda () (sharpen img drw 12)))))
  (on-copy (lambda (img drw) (timed "gimp_plugin_25_$threads" (lambda () (sharpen img drw 25)))))$deep))
(close-output-port out)
(gimp-quit 0)
SCHEME
if grep -q failed "$work/gimp-times.txt" || ! grep -q "gimp_plugin_25_$threads" "$work/gimp-times.txt"; then
  echo "gimp_bench: a GIMP call failed; see $work/gimp.log" >&2
  exit 1
fi
cat "$work/gimp-times.txt"
done

# Memory: each plug-in process runs under /usr/bin/time, which appends its
# peak resident set and command line (-query or -run) to a log.
rm -f "$work/rss.log"
for name in nitidor nitidor-bench-copy nitidor-bench-gegl-copy; do
  real=$work/$name.real
  if [ "$name" = nitidor ]; then cp "$build/src/plugin/nitidor" "$real"; else cp "$build/bench/$name" "$real"; fi
  printf '#!/bin/sh\nexec /usr/bin/time -a -o "%s" -f "%%M %%C" "%s" "$@"\n' "$work/rss.log" "$real" \
    > "$profile/plug-ins/$name"
  chmod 755 "$profile/plug-ins/$name"
done
gimp_batch <<SCHEME
$scheme_common
(define (made-at w h precision)
  (let* ((img (car (gimp-image-new-with-precision w h RGB precision)))
         (drw (car (gimp-layer-new img w h RGB-IMAGE "made" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer img drw 0 0)
    (gimp-context-set-default-colors)
    (gimp-drawable-edit-gradient-fill drw GRADIENT-LINEAR 0 FALSE 1 0 TRUE 0 0 w h)
    (list img drw)))
(define (measure w h)
  (let* ((made (made-at w h PRECISION-U8-GAMMA)) (img (car made)) (drw (cadr made)))
    (copy img drw) (sharpen img drw 5) (sharpen img drw 25)
    (gimp-image-delete img)))
(define (measure16 w h name)
  (let* ((made (made-at w h PRECISION-U16-GAMMA)) (img (car made)) (drw (cadr made)))
    (if name (tiff img name))
    (gegl-copy img drw) (sharpen img drw 5) (sharpen img drw 25)
    (gimp-image-delete img)))
(measure 6000 4000)
(measure 6000 16000)
(measure 12000 8000)
(measure16 6000 4000 #f)
(measure16 6000 16000 "$work/tall16.tif")
(measure16 12000 8000 "$work/wide16.tif")
(gimp-quit 0)
SCHEME
# The runs, in the order of the script: copy, 5, 25 for each size.
labels=(baseline_24mp rss_5_24mp rss_25_24mp baseline_96mp_tall rss_5_96mp_tall
        rss_25_96mp_tall baseline_96mp_wide rss_5_96mp_wide rss_25_96mp_wide
        deep_rss_baseline_24mp deep_rss_5_24mp deep_rss_25_24mp deep_rss_baseline_96mp_tall
        deep_rss_5_96mp_tall deep_rss_25_96mp_tall deep_rss_baseline_96mp_wide
        deep_rss_5_96mp_wide deep_rss_25_96mp_wide)
i=0
grep -- ' -run ' "$work/rss.log" | while read -r kb _; do
  echo "gimp_${labels[$i]} $kb"
  i=$((i + 1))
done
