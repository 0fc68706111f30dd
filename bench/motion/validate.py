#!/usr/bin/python3
"""Camera shake on the estimator's development set: its 33 photographs
(devset.py: python3-skimage's, never the reserved ones, Debian's wallpapers,
two drawn) blurred by straight motions of 3-25 px at angles all round, alone
and with a small disc, noise sigma 0.5-6, some compressed as JPEG afterwards;
and, where no shake may be found, copies left sharp or defocused.

For each case it scores (PSNR against the sharp original, a 32-pixel border
left out):
  - scikit-image's Wiener filter given the true kernel, at its best balance;
  - Nitidor given the true length and angle (and disc), at its best noise;
  - nitidor-cli sharpen --auto, blind, with the length and angle it found.

The estimator's thresholds for taking a picture for shaken were chosen by
leave-one-photograph-out cross-validation over these cases; the report ends
with that cross-validation's figures beside the in-sample ones. The two
references' scores are kept in the bench cache (devset.CACHE) for later runs.

Usage: bench/motion/validate.py BUILD_DIR [--json OUT]
"""

import argparse
import json
import multiprocessing
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy import ndimage
from skimage import restoration

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "estimate"))
import devset  # noqa: E402

PHOTOS = devset.NAMES
assert not devset.RESERVED & set(PHOTOS)

BORDER = 32
NOISES = [1e-4, 3e-4, 1e-3, 3e-3, 1e-2, 3e-2, 0.1]
BALANCES = list(np.logspace(-4, 0, 13))
CLI = None
# The two references' scores do not depend on the estimator: kept between runs.
REFERENCES = os.path.join(devset.CACHE, "motion-references.json")


def motion_kernel(length, angle, disc=0.0, samples_per_px=200):
    """A straight motion of the given length and angle (degrees anticlockwise
    as seen, rows going down), each pixel weighted by how much of the segment
    crosses it, found by dense sampling along the segment; with a disc, the
    two convolved."""
    r = int(np.ceil(length / 2)) + 1
    k = np.zeros((2 * r + 1, 2 * r + 1))
    n = max(1, int(length * samples_per_px))
    t = ((np.arange(n) + 0.5) / n - 0.5) * length
    a = np.radians(angle)
    x = np.rint(r + t * np.cos(a)).astype(int)
    y = np.rint(r - t * np.sin(a)).astype(int)
    np.add.at(k, (y, x), 1.0)
    k /= k.sum()
    if disc > 0:
        k = devset.combine(k, devset.disc(disc))
    return k


def cases_of(index):
    """(label, length, angle, disc, sigma, jpeg quality) for photograph number
    index; the angles turn with the photograph so that all round is covered."""
    shapes = [(3, 0, 0.5, None), (5, 0, 1, None), (8, 0, 2, None), (12, 0, 1, None),
              (17, 0, 2, None), (25, 0, 1, None), (6, 1.5, 1, None), (10, 1.5, 2, None),
              (15, 0, 4, None), (9, 0, 6, None), (7, 0, 1, 90), (14, 0, 2, 85)]
    out = []
    for i, (length, disc, sigma, quality) in enumerate(shapes):
        angle = float((i * 47 + index * 13) % 180)
        label = "motion %g at %g" % (length, angle) + (", disc %g" % disc if disc else "")
        label += ", noise %g" % sigma + (", JPEG %d" % quality if quality else "")
        out.append((label, length, angle, disc, sigma, quality))
    out += [("unblurred", 0, 0, 0, 0.0, None), ("unblurred, noise 2", 0, 0, 0, 2.0, None),
            ("unblurred, JPEG 85", 0, 0, 0, 0.0, 85), ("disc 2.5, noise 1", 0, 0, 2.5, 1.0, None),
            ("disc 1.5, noise 0.5", 0, 0, 1.5, 0.5, None)]
    return out


def psnr(sharp, image):
    b = BORDER
    d = sharp[b:-b, b:-b].astype(float) - image[b:-b, b:-b].astype(float)
    mse = np.mean(d * d)
    return 10 * np.log10(255 ** 2 / mse) if mse > 0 else 99.0


def planes(image):
    return image.astype(float).reshape(image.shape[0], image.shape[1], -1)


def skimage_best(sharp, degraded, kernel):
    p = BORDER
    padded = np.pad(planes(degraded), [(p, p), (p, p), (0, 0)], mode="reflect") / 255.0
    best = -1.0
    for balance in BALANCES:
        out = np.stack([restoration.wiener(padded[..., c], kernel, balance, clip=False)
                        for c in range(padded.shape[2])], axis=-1)
        out = np.clip(np.rint(out[p:-p, p:-p] * 255), 0, 255).reshape(sharp.shape)
        best = max(best, psnr(sharp, out))
    return best


def cli(*args):
    return subprocess.run([CLI, "--threads", "1"] + [str(a) for a in args], capture_output=True,
                          text=True, check=True).stdout


def nitidor_filter(length, angle, disc, noise):
    m = min(25, max(12, int(np.ceil(length)) + 8))
    out = cli("filter", "--mat-size", m, "--radius", disc, "--correlation", 0.9, "--noise", noise,
              "--motion-length", length, "--motion-angle", angle)
    return np.array([[float(v) for v in line.split()] for line in out.splitlines()])


def apply(degraded, weights):
    """The engine's result by FFT: a correlation with mirrored edges, stored
    as 255 above 255, 0 below 0, else truncated."""
    m = weights.shape[0] // 2
    pad = m + 8
    x = np.pad(planes(degraded), [(pad, pad), (pad, pad), (0, 0)], mode="symmetric")
    out = np.stack([ndimage.correlate(x[..., c], weights, mode="constant")
                    for c in range(x.shape[2])], axis=-1)[pad:-pad, pad:-pad]
    return np.clip(np.trunc(out), 0, 255).astype(np.uint8).reshape(degraded.shape)


def typed_best(sharp, degraded, length, angle, disc):
    return max(psnr(sharp, apply(degraded, nitidor_filter(length, angle, disc, n)))
               for n in NOISES)


def auto(degraded):
    folder = tempfile.mkdtemp()
    inp, out = os.path.join(folder, "in.png"), os.path.join(folder, "out.png")
    Image.fromarray(degraded).save(inp)
    estimate = json.loads(cli("estimate", inp, "--json"))
    cli("sharpen", inp, out, "--auto")
    result = np.array(Image.open(out))
    os.remove(inp)
    os.remove(out)
    os.rmdir(folder)
    return estimate, result


def run_case(job):
    name, index, (label, length, angle, disc, sigma, quality), known = job
    sharp = devset.load(name)
    if length > 0:
        kernel = motion_kernel(length, angle, disc)
    else:
        kernel = devset.disc(disc) if disc > 0 else None
    seed = 1000 * sum(map(ord, name)) + int(length * 10 + angle)
    degraded = devset.degrade(sharp, kernel, sigma, quality, seed)
    row = {"photo": name, "case": label, "length": length, "angle": angle, "disc": disc,
           "sigma": sigma, "jpeg": quality, "input": psnr(sharp, degraded)}
    estimate, result = auto(degraded)
    row["auto"] = psnr(sharp, result)
    row["found_length"] = estimate["motion_length"]
    row["found_angle"] = estimate["motion_angle"]
    row["message"] = estimate["message"]
    for key in ("motion_confidence", "motion_zeros", "motion_fit_length", "motion_fit_angle",
                "blockiness"):
        row[key] = estimate[key]
    row["floor_ratio"] = estimate["floor_sigma"] / max(estimate["noise_sigma"], 1e-9)
    if length > 0:
        row["skimage"], row["typed"] = known or (skimage_best(sharp, degraded, kernel),
                                                 typed_best(sharp, degraded, length, angle, disc))
    return row


def angle_error(a, b):
    d = abs(a - b) % 180
    return min(d, 180 - d)


def report(rows):
    blurred = [r for r in rows if r["length"] > 0]
    unblurred = [r for r in rows if r["length"] == 0]
    print("%d photographs\n" % len({r["photo"] for r in rows}))

    def mean(key, subset):
        return float(np.mean([r[key] - r["input"] for r in subset]))

    print("| cases | input PSNR | scikit-image Wiener, true kernel, best balance | Nitidor, true "
          "length and angle, best noise | Nitidor --auto |")
    print("|---|---|---|---|---|")
    for title, subset in (("all blurred", blurred),
                          ("sigma <= 2", [r for r in blurred if r["sigma"] <= 2]),
                          ("sigma > 2", [r for r in blurred if r["sigma"] > 2]),
                          ("JPEG after", [r for r in blurred if r["jpeg"]])):
        if subset:
            print("| %s (%d) | %.2f dB | %+.2f dB | %+.2f dB | %+.2f dB |" % (
                title, len(subset), np.mean([r["input"] for r in subset]),
                mean("skimage", subset), mean("typed", subset), mean("auto", subset)))
    low = [r for r in blurred if r["sigma"] <= 2]
    found = [r for r in low if angle_error(r["found_angle"], r["angle"]) <= 5
             and abs(r["found_length"] - r["length"]) <= 1]
    print("\nsigma <= 2: angle within 5 degrees and length within 1 px on %d of %d (%.0f %%)" % (
        len(found), len(low), 100.0 * len(found) / max(1, len(low))))
    shaken = [r for r in unblurred if r["found_length"] > 0]
    print("sharp or defocused: %d cases, %d taken for shaken%s" % (
        len(unblurred), len(shaken), "".join("\n  %s %s: %s" % (r["photo"], r["case"], r["message"])
                                             for r in shaken)))
    sharp = [r for r in unblurred if r["disc"] == 0]
    print("sharp: worst --auto change %+.2f dB" % min(r["auto"] - r["input"] for r in sharp))
    print("found, by length: " + ", ".join(
        "%g px %d of %d" % (length, sum(r["length"] == length for r in found),
                            sum(r["length"] == length for r in low))
        for length in sorted({r["length"] for r in low})))


# The estimator's choice of a shake (motion_chosen), over its thresholds:
# confidence, zeros, floor ratio, and confidence on a JPEG.
GRID = [np.arange(0.1, 0.86, 0.025), np.arange(-0.3, 0.21, 0.02), [2.0, 2.5, 3.0, np.inf],
        np.arange(0.3, 0.86, 0.05)]
MIN_LENGTH, MAX_LENGTH, JPEG_BLOCKS = 2.5, 39.0, 1.1


POINTS = np.array(np.meshgrid(*GRID, indexing="ij")).reshape(4, -1)


def choices(rows):
    """Whether each row is taken for shaken, at each point of the grid."""
    t = POINTS[:, :, None]
    f = {k: np.array([r[k] for r in rows])[None, :] for k in
         ("motion_confidence", "motion_zeros", "motion_fit_length", "floor_ratio", "blockiness")}
    clear = np.where(f["blockiness"] > JPEG_BLOCKS, f["motion_confidence"] >= t[3],
                     (f["motion_confidence"] >= t[0]) & (f["floor_ratio"] <= t[2]))
    length = f["motion_fit_length"]
    return (length >= MIN_LENGTH) & (length <= MAX_LENGTH) & (f["motion_zeros"] >= t[1]) & clear


def outcomes(rows):
    """Per grid point: shakes found right at sigma <= 2, sharp or defocused
    photographs taken for shaken, and shakes taken with a wrong motion."""
    chosen = choices(rows)
    right = np.array([r["length"] > 0 and angle_error(r["motion_fit_angle"], r["angle"]) <= 5
                      and abs(r["motion_fit_length"] - r["length"]) <= 1 for r in rows])
    low = np.array([r["length"] > 0 and r["sigma"] <= 2 for r in rows])
    none = np.array([r["length"] == 0 for r in rows])
    return np.array([(chosen & right & low).sum(1), (chosen & none).sum(1),
                     (chosen & ~right & ~none).sum(1)])


def best_point(rows):
    found, false, wrong = outcomes(rows)
    return np.argmax(found - 10 * false - 2 * wrong)


def crossval(rows):
    """Leave one photograph out: the thresholds chosen on the others, scored on it."""
    low = sum(r["length"] > 0 and r["sigma"] <= 2 for r in rows)
    none = sum(r["length"] == 0 for r in rows)
    held_out = np.zeros(3, int)
    for photo in sorted({r["photo"] for r in rows}):
        point = best_point([r for r in rows if r["photo"] != photo])
        held_out += outcomes([r for r in rows if r["photo"] == photo])[:, point]
    point = best_point(rows)
    print("\nThe thresholds (confidence, zeros, floor ratio, JPEG confidence) chosen on all but "
          "one photograph, scored on it:\n")
    print("| | found right, sigma <= 2 | sharp or defocused taken for shaken | shaken, wrong motion |")
    print("|---|---|---|---|")
    for title, (found, false, wrong) in (("cross-validated", held_out),
                                         ("in-sample", outcomes(rows)[:, point])):
        print("| %s | %d of %d (%.0f %%) | %d of %d | %d |" % (
            title, found, low, 100.0 * found / low, false, none, wrong))
    print("\nin-sample thresholds: %s" % ", ".join("%g" % round(v, 3) for v in POINTS[:, point]))


def main():
    global CLI
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--json")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    CLI = os.path.join(os.path.abspath(args.build), "src", "cli", "nitidor-cli")
    references = {}
    if os.path.exists(REFERENCES):
        with open(REFERENCES) as f:
            references = json.load(f)
    jobs = [(name, index, case, references.get(name + ": " + case[0]))
            for index, name in enumerate(PHOTOS) for case in cases_of(index)]
    with multiprocessing.Pool(args.jobs, initializer=_set_cli, initargs=(CLI,)) as pool:
        rows = pool.map(run_case, jobs, chunksize=1)
    references.update({r["photo"] + ": " + r["case"]: (r["skimage"], r["typed"])
                       for r in rows if r["length"] > 0})
    os.makedirs(devset.CACHE, exist_ok=True)
    with open(REFERENCES, "w") as f:
        json.dump(references, f)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    report(rows)
    crossval(rows)


def _set_cli(path):
    global CLI
    CLI = path


if __name__ == "__main__":
    main()
