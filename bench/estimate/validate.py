#!/usr/bin/python3
"""Scores the settings estimator on the development set (devset.py).

For every degraded photograph it compares, in PSNR and SSIM against the sharp
original (a 16-pixel border left out):
  input  the degraded image itself,
  auto   nitidor-cli sharpen --auto, which knows nothing but the degraded image,
  grid   the best of a fixed grid of settings, chosen by PSNR against the
         sharp original (the grid is GRID below, plus mat_size 0).
and prints the table for the tuning part and the scored part.

Usage: validate.py [--cli PATH] [--jobs N]   (PATH defaults to build/src/cli/nitidor-cli)
"""

import argparse
import json
import multiprocessing
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.fft
from PIL import Image
from skimage.metrics import structural_similarity

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devset  # noqa: E402

BORDER = 16
GRID_MAT_SIZE = 12
GRID_RADII = [0, 1, 1.5, 2, 2.5, 3, 3.5, 4]
GRID_GAUSSES = [0, 0.8, 1.6]
GRID_CORRELATIONS = [0.5, 0.9]
# Noise-to-signal ratios of the blur normalised to unit sum; the setting is
# this times the square of the Gaussian kernel's sum (see gauss_sum).
GRID_NOISES = [1e-4, 3e-4, 1e-3, 3e-3, 0.01, 0.03, 0.1]

CLI = None
FILTERS = {}


def gauss_sum(gauss, m):
    if gauss * gauss <= 2.938735877055719e-39:
        return 1.0
    x = np.arange(-m, m + 1)
    g = np.exp(-np.log(2) / (gauss * gauss) * x * x)
    return float(np.outer(g, g).sum())


def grid():
    settings = [(0, 0.0, 0.0, 0.5, 0.01)]
    for r in GRID_RADII:
        for g in GRID_GAUSSES:
            if r == 0 and g == 0:
                continue
            for c in GRID_CORRELATIONS:
                for n in GRID_NOISES:
                    settings.append((GRID_MAT_SIZE, r, g, c, n * gauss_sum(g, GRID_MAT_SIZE) ** 2))
    return settings


def design(settings):
    m, r, g, c, n = settings
    out = subprocess.run([CLI, "filter", "--mat-size", str(m), "--radius", repr(r), "--gauss",
                          repr(g), "--correlation", repr(c), "--noise", repr(n)],
                         capture_output=True, text=True, check=True).stdout
    return np.array([[float(v) for v in line.split()] for line in out.splitlines()])


class Planes:
    """The degraded image's channels, mirrored about the edge pixels as the
    engine does and transformed once, so that each filter costs one product
    and one inverse transform."""

    def __init__(self, image, pad):
        self.pad = pad
        self.shape = image.shape
        planes = image.astype(float).reshape(image.shape[0], image.shape[1], -1)
        padded = np.pad(planes, [(pad, pad), (pad, pad), (0, 0)], mode="reflect")
        self.size = padded.shape[:2]
        self.spectra = scipy.fft.rfft2(padded, axes=(0, 1))

    def transform(self, weights):
        """The filter's transform on this image's padded size."""
        m = weights.shape[0] // 2
        assert m <= self.pad
        kernel = np.zeros(self.size)
        # out(p) = sum of in(p + d) w(d): a correlation, so the weights are
        # placed mirrored, the centre at the origin.
        ys = -np.arange(-m, m + 1) % self.size[0]
        xs = -np.arange(-m, m + 1) % self.size[1]
        kernel[np.ix_(ys, xs)] = weights
        return scipy.fft.rfft2(kernel)

    def apply(self, transformed):
        out = scipy.fft.irfft2(self.spectra * transformed[..., None], s=self.size, axes=(0, 1))
        p = self.pad
        out = out[p:p + self.shape[0], p:p + self.shape[1]]
        # The engine stores 255 above 255, 0 below 0, else truncates.
        out = np.clip(np.trunc(out), 0, 255).astype(np.uint8)
        return out.reshape(self.shape)


def score(sharp, image, ssim=True):
    b = BORDER
    s = sharp[b:-b, b:-b].astype(float)
    t = image[b:-b, b:-b].astype(float)
    mse = np.mean((s - t) ** 2)
    psnr = 10 * np.log10(255 ** 2 / mse) if mse > 0 else 99.0
    if not ssim:
        return psnr
    ssim = structural_similarity(s, t, data_range=255,
                                 channel_axis=2 if s.ndim == 3 else None)
    return psnr, ssim


def cli_auto(degraded):
    """The estimate and nitidor-cli sharpen --auto's result for an image."""
    folder = tempfile.mkdtemp()
    inp, out = os.path.join(folder, "in.png"), os.path.join(folder, "out.png")
    Image.fromarray(degraded).save(inp)
    estimate = json.loads(subprocess.run([CLI, "--threads", "1", "estimate", inp, "--json"],
                                         capture_output=True, text=True, check=True).stdout)
    subprocess.run([CLI, "--threads", "1", "sharpen", inp, out, "--auto"], check=True,
                   capture_output=True)
    auto = np.array(Image.open(out))
    for path in (inp, out):
        os.remove(path)
    os.rmdir(folder)
    return estimate, auto


def run_image(name):
    """Every case of one photograph; the grid's filters are transformed once
    for all of them."""
    sharp, cases = devset.cases(name)
    planes = [Planes(degraded, GRID_MAT_SIZE) for _, degraded, _ in cases]
    best = [(score(sharp, degraded)[0], (0, 0.0, 0.0, 0.5, 0.01), degraded)
            for _, degraded, _ in cases]
    for settings, weights in FILTERS.items():
        if settings[0] == 0:
            continue
        k = planes[0].transform(weights)
        for i, p in enumerate(planes):
            result = p.apply(k)
            psnr = score(sharp, result, ssim=False)
            if psnr > best[i][0]:
                best[i] = (psnr, settings, result)
    rows = []
    for (label, degraded, jpeg), (_, settings, result) in zip(cases, best):
        estimate, auto = cli_auto(degraded)
        rows.append({
            "image": name, "case": label, "jpeg": jpeg, "unblurred": label.startswith("unblurred"),
            "estimate": estimate,
            "input": score(sharp, degraded), "auto": score(sharp, auto),
            "grid": score(sharp, result), "grid_settings": settings,
        })
    return rows


def table(title, rows):
    def mean(key, index, subset):
        return np.mean([r[key][index] for r in subset]) if subset else float("nan")

    print(f"\n{title}: {len(rows)} cases on {len(set(r['image'] for r in rows))} photographs")
    print("| cases | n | input PSNR | auto gain | grid gain | auto - grid | input SSIM | auto SSIM | grid SSIM |")
    print("|---|---|---|---|---|---|---|---|---|")
    groups = [("all", rows),
              ("blurred", [r for r in rows if not r["unblurred"]]),
              ("JPEG, blurred", [r for r in rows if r["jpeg"] and not r["unblurred"]]),
              ("unblurred", [r for r in rows if r["unblurred"]])]
    for label, subset in groups:
        gain_auto = mean("auto", 0, subset) - mean("input", 0, subset)
        gain_grid = mean("grid", 0, subset) - mean("input", 0, subset)
        print(f"| {label} | {len(subset)} | {mean('input', 0, subset):.2f} dB | {gain_auto:+.2f} dB "
              f"| {gain_grid:+.2f} dB | {gain_auto - gain_grid:+.2f} dB | {mean('input', 1, subset):.4f} "
              f"| {mean('auto', 1, subset):.4f} | {mean('grid', 1, subset):.4f} |")
    worst = min(r["auto"][0] - r["input"][0] for r in rows if r["unblurred"])
    worse = sum(r["auto"][0] < r["input"][0] - 0.1 for r in rows)
    print(f"worst unblurred case: {worst:+.2f} dB against the input; "
          f"cases more than 0.1 dB below the input: {worse}")


def main():
    global CLI
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "src", "cli",
                                                       "nitidor-cli"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--details", action="store_true", help="print every case")
    args = parser.parse_args()
    CLI = os.path.abspath(args.cli)
    for settings in grid():
        FILTERS[settings] = design(settings)

    with multiprocessing.Pool(args.jobs) as pool:
        rows = pool.map(run_image, devset.TUNE + devset.SCORE, chunksize=1)
    results = {"tune": sum(rows[:len(devset.TUNE)], []), "score": sum(rows[len(devset.TUNE):], [])}
    if args.details:
        for part in results:
            for r in results[part]:
                e = r["estimate"]
                print(f"{part} {r['image']:16s} {r['case']:34s} {e['status']:8s} r {e['radius']:.1f} "
                      f"g {e['gauss']:.1f} sigma {e['noise_sigma']:.2f} | input {r['input'][0]:.2f} "
                      f"auto {r['auto'][0] - r['input'][0]:+.2f} grid {r['grid'][0] - r['input'][0]:+.2f} "
                      f"{r['grid_settings']}")
    print(f"Grid: mat_size {GRID_MAT_SIZE}, radius {GRID_RADII}, gauss {GRID_GAUSSES}, "
          f"correlation {GRID_CORRELATIONS}, noise {GRID_NOISES} times the Gaussian's sum "
          "squared; and mat_size 0 (the input unchanged)")
    table("Tuning part (" + ", ".join(devset.TUNE) + ")", results["tune"])
    table("Scored part (" + ", ".join(devset.SCORE) + ")", results["score"])


if __name__ == "__main__":
    main()
