#!/usr/bin/env bash
# The plug-in's whole run in a real headless GIMP 2.10 on a 16-bit image,
# timed against a baseline plug-in that does only the same GEGL traffic
# (nitidor-bench-gegl-copy: the drawable read in bands, written through the
# shadow buffer, merged as one undo step), the peak memory of both plug-in
# processes, and 16-bit TIFFs of the pictures for timing nitidor-cli.
#
#   bench/gimp_deep_bench.sh BUILD_DIR WORK_DIR PHOTO REPS
#
# PHOTO is the 6000 x 4000 picture (any file GIMP loads); GIMP converts it to
# 16-bit perceptual precision and writes it as WORK_DIR/photo16.tif, then
# times, REPS times in this order, the baseline and the plug-in at mat_size
# 5 and 25 (the plug-in's own choice of threads), each on a fresh copy; the
# time of a call is its whole PDB call from Script-Fu. Peak memory comes from
# /usr/bin/time around each plug-in process of a second session, on 16-bit
# images made in GIMP, which also writes them as WORK_DIR/tall16.tif
# (6000 x 16000) and WORK_DIR/wide16.tif (12000 x 8000).
# Prints "key value" lines: seconds of each call, kilobytes of peak memory.
set -euo pipefail
build=$1 work=$2 photo=$3 reps=$4

profile=$work/gimp-deep-profile
rm -rf "$profile"
GIMP2_DIRECTORY=$profile timeout 120 gimp -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1
gimp_batch() { GIMP2_DIRECTORY="$profile" timeout 3600 gimp -i -d -f -b - >"$work/gimp.log" 2>&1; }

scheme_common='
(define (elapsed t0 t1)
  (+ (- (car t1) (car t0)) (/ (- (cadr t1) (cadr t0)) 1000000.0)))
(define (repeat n thunk) (if (> n 0) (begin (thunk) (repeat (- n 1) thunk))))
(define (sharpen img drw m)
  (plug-in-nitidor RUN-NONINTERACTIVE img drw m 1.0 0.0 0.5 0.01))
(define (copy img drw) (plug-in-nitidor-bench-gegl-copy RUN-NONINTERACTIVE img drw))
(define (tiff img name)
  (file-tiff-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) name name 0))
'

install -m 755 "$build/src/nitidor" "$profile/plug-ins/nitidor"
install -m 755 "$build/bench/nitidor-bench-gegl-copy" "$profile/plug-ins/nitidor-bench-gegl-copy"
gimp_batch <<SCHEME
$scheme_common
(define out (open-output-file "$work/gimp-times.txt"))
(define (timed label thunk)
  (let* ((t0 (gettimeofday)) (ok (catch #f (thunk))) (t1 (gettimeofday)))
    (display (if ok label "failed") out) (display " " out)
    (display (elapsed t0 t1) out) (newline out)))
(define photo (car (gimp-file-load RUN-NONINTERACTIVE "$photo" "$photo")))
(gimp-image-convert-precision photo PRECISION-U16-GAMMA)
(tiff photo "$work/photo16.tif")
(define (on-copy thunk)
  (let* ((img (car (gimp-image-duplicate photo)))
         (drw (car (gimp-image-get-active-drawable img))))
    (thunk img drw)
    (gimp-image-delete img)))
(repeat $reps (lambda ()
  (on-copy (lambda (img drw) (timed "gimp_deep_baseline" (lambda () (copy img drw)))))
  (on-copy (lambda (img drw) (timed "gimp_deep_5" (lambda () (sharpen img drw 5)))))
  (on-copy (lambda (img drw) (timed "gimp_deep_25" (lambda () (sharpen img drw 25)))))))
(close-output-port out)
(gimp-quit 0)
SCHEME
if grep -q failed "$work/gimp-times.txt" || ! grep -q gimp_deep_25 "$work/gimp-times.txt"; then
  echo "gimp_deep_bench: a GIMP call failed; see $work/gimp.log" >&2
  exit 1
fi
cat "$work/gimp-times.txt"

rm -f "$work/rss.log"
for name in nitidor nitidor-bench-gegl-copy; do
  real=$work/$name.real
  if [ "$name" = nitidor ]; then cp "$build/src/nitidor" "$real"; else cp "$build/bench/$name" "$real"; fi
  printf '#!/bin/sh\nexec /usr/bin/time -a -o "%s" -f "%%M %%C" "%s" "$@"\n' "$work/rss.log" "$real" \
    > "$profile/plug-ins/$name"
  chmod 755 "$profile/plug-ins/$name"
done
gimp_batch <<SCHEME
$scheme_common
(define (made w h)
  (let* ((img (car (gimp-image-new-with-precision w h RGB PRECISION-U16-GAMMA)))
         (drw (car (gimp-layer-new img w h RGB-IMAGE "made" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer img drw 0 0)
    (gimp-context-set-default-colors)
    (gimp-drawable-edit-gradient-fill drw GRADIENT-LINEAR 0 FALSE 1 0 TRUE 0 0 w h)
    (list img drw)))
(define (measure w h name)
  (let* ((made (made w h)) (img (car made)) (drw (cadr made)))
    (if name (tiff img name))
    (copy img drw) (sharpen img drw 5) (sharpen img drw 25)
    (gimp-image-delete img)))
(measure 6000 4000 #f)
(measure 6000 16000 "$work/tall16.tif")
(measure 12000 8000 "$work/wide16.tif")
(gimp-quit 0)
SCHEME
labels=(baseline_24mp 5_24mp 25_24mp baseline_96mp_tall 5_96mp_tall 25_96mp_tall
        baseline_96mp_wide 5_96mp_wide 25_96mp_wide)
i=0
grep -- ' -run ' "$work/rss.log" | while read -r kb _; do
  echo "gimp_deep_rss_${labels[$i]} $kb"
  i=$((i + 1))
done
