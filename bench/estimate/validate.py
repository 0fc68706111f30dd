#!/usr/bin/python3
"""Scores the settings estimator on the development set (devset.py).

For every degraded photograph it compares the PSNR gains, against the sharp
original (a 16-pixel border left out), over the degraded image itself of
  auto             nitidor-cli sharpen --auto, which knows nothing but the
                   degraded image (the rule tuned on every image: in sample),
  cross-validated  the rule tuned by tune.py on every other image, applied
                   to this one (what a photograph nobody tuned on can expect),
  grid             the best of a fixed grid of settings, chosen with the sharp
                   original at hand (the grid is GRID below, plus the input),
and prints the tables per blur, noise and kind of content, with the
blurred cases declined (left as they are), the cases made worse and the
worst one. The grid's results are cached beside the fetched wallpapers.

Usage: validate.py [--cli PATH] [--jobs N] [--details]
       (PATH defaults to build/src/cli/nitidor-cli)
"""

import argparse
import hashlib
import json
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devset  # noqa: E402
import measure  # noqa: E402
import tune  # noqa: E402

GRID_MAT_SIZE = 12
GRID_RADII = [0, 1, 1.5, 2, 2.5, 3, 3.5, 4]
GRID_GAUSSES = [0, 0.8, 1.6]
GRID_CORRELATIONS = [0.5, 0.9]
# Noise-to-signal ratios of the blur normalised to unit sum; the setting is
# this times the square of the Gaussian kernel's sum (see gauss_sum).
GRID_NOISES = [1e-4, 3e-4, 1e-3, 3e-3, 0.01, 0.03, 0.1]

FILTERS = {}


def grid():
    settings = [(0, 0.0, 0.0, 0.5, 0.01)]
    for r in GRID_RADII:
        for g in GRID_GAUSSES:
            if r == 0 and g == 0:
                continue
            for c in GRID_CORRELATIONS:
                for n in GRID_NOISES:
                    settings.append((GRID_MAT_SIZE, r, g, c,
                                     n * measure.gauss_sum(g, GRID_MAT_SIZE) ** 2))
    return settings


def grid_best(name, cases, sharp):
    """Per case, the best gain of the grid and its settings, kept in the cache
    (they depend on the images and the filter design only)."""
    key = hashlib.sha1(repr((name, devset.SIDE, [d[0] for d in devset.DEGRADATIONS],
                             sorted(FILTERS))).encode()).hexdigest()[:16]
    path = os.path.join(devset.CACHE, "grid", key + ".json")
    if os.path.exists(path):
        with open(path) as f:
            return [(g, tuple(s)) for g, s in json.load(f)]
    planes = [measure.Planes(degraded, GRID_MAT_SIZE) for _, degraded, _ in cases]
    inputs = [measure.score(sharp, degraded) for _, degraded, _ in cases]
    best = [(0.0, (0, 0.0, 0.0, 0.5, 0.01)) for _ in cases]
    for settings, weights in FILTERS.items():
        if settings[0] == 0:
            continue
        k = planes[0].transform(weights)
        for i, p in enumerate(planes):
            gain = measure.score(sharp, p.apply(k)) - inputs[i]
            if gain > best[i][0]:
                best[i] = (gain, settings)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "w") as f:
        json.dump(best, f)
    os.replace(path + ".part", path)
    return best


def run_image(name):
    """Every case of one photograph: its estimate, and the gains of
    sharpen --auto and of the grid's best."""
    sharp, cases = devset.cases(name)
    rows = []
    for (label, degraded, jpeg), (grid, settings) in zip(cases, grid_best(name, cases, sharp)):
        rows.append({
            "image": name, "kind": devset.IMAGES[name], "case": label, "jpeg": jpeg,
            "family": devset.family(label), "noise": devset.noise_of(label),
            "unblurred": label.startswith("unblurred"),
            "estimate": json.loads(measure.run_cli(degraded, "estimate", "--json")),
            "auto": (measure.score(sharp, measure.run_cli(degraded, "sharpen", "OUT", "--auto"))
                     - measure.score(sharp, degraded)),
            "grid": grid, "grid_settings": settings,
        })
    return rows


def table(title, key, rows):
    """One line per group: gains of --auto in sample and cross-validated
    against the grid's, declines and harm."""
    print(f"\n{title}\n")
    print("| cases | n | `--auto` gain | cross-validated | grid best | declined | "
          "below input | worst (cross-validated) |")
    print("|---|---|---|---|---|---|---|---|")
    groups = {}
    for r in rows:
        groups.setdefault(key(r), []).append(r)
    for label, subset in groups.items():
        blurred = [r for r in subset if not r["unblurred"]]
        declined = sum(r["cv_declined"] for r in blurred)
        # Unblurred cases may lose up to 0.1 dB; blurred ones nothing.
        below = sum(r["cv"] < (-0.1 if r["unblurred"] else -1e-9) for r in subset)
        worst = min(subset, key=lambda r: r["cv"])
        print(f"| {label} | {len(subset)} | {np.mean([r['auto'] for r in subset]):+.2f} dB "
              f"| {np.mean([r['cv'] for r in subset]):+.2f} dB "
              f"| {np.mean([r['grid'] for r in subset]):+.2f} dB "
              f"| {declined} of {len(blurred)} | {below} | {worst['cv']:+.2f} dB "
              f"({worst['image']}, {worst['case']}) |")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "src", "cli",
                                                       "nitidor-cli"))
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--details", action="store_true", help="print every case")
    args = parser.parse_args()
    measure.CLI = os.path.abspath(args.cli)
    for settings in grid():
        FILTERS[settings] = measure.design(settings)

    with multiprocessing.Pool(args.jobs) as pool:
        per_image = pool.map(run_image, devset.NAMES, chunksize=1)
        corpus = tune.Corpus(devset.NAMES, [[r["estimate"] for r in rows] for rows in per_image],
                             pool)
        mirror = corpus.gains([tune.RULE])[0]
        params, _, held_out = tune.cross_validate(corpus)
    rows = sum(per_image, [])
    for r, m, cv in zip(rows, sum(mirror, []), sum(held_out, [])):
        r["mirror"], r["cv"] = m, cv
    # The held-out image's rule declined where it gained exactly nothing.
    for r in rows:
        r["cv_declined"] = r["cv"] == 0.0
    if args.details:
        for r in rows:
            e = r["estimate"]
            print(f"{r['image']:28s} {r['case']:34s} {e['status']:8s} r {e['radius']:.1f} "
                  f"g {e['gauss']:.1f} sigma {e['noise_sigma']:.2f} floor {e['floor_sigma']:.2f} "
                  f"signal {e['signal']:.1f} conf {e['confidence']:.2f} "
                  f"blocks {e['blockiness']:.2f} | auto {r['auto']:+.2f} cv {r['cv']:+.2f} "
                  f"grid {r['grid']:+.2f} {r['grid_settings']}")
    print(f"{len(rows)} cases on {len(devset.NAMES)} images. Grid: mat_size {GRID_MAT_SIZE}, "
          f"radius {GRID_RADII}, gauss {GRID_GAUSSES}, correlation {GRID_CORRELATIONS}, "
          f"noise {GRID_NOISES} times the Gaussian's sum squared; and the input unchanged.")
    print("The rule's mirror in tune.py differs from --auto by at most "
          f"{max(abs(r['mirror'] - r['auto']) for r in rows):.3f} dB on a case.")
    print(f"Constants tuned on every image: {params}")
    blurred = [r for r in rows if not r["unblurred"]]
    table("All cases", lambda r: "blurred" if not r["unblurred"] else "unblurred", rows)
    table("Blurred, per blur", lambda r: r["family"], blurred)
    table("Blurred, per noise", lambda r: f"noise {r['noise']:g}" + (", JPEG" if r["jpeg"] else ""),
          blurred)
    table("Blurred, per content", lambda r: r["kind"], blurred)
    table("Unblurred", lambda r: r["case"], [r for r in rows if r["unblurred"]])


if __name__ == "__main__":
    main()
