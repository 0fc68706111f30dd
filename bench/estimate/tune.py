#!/usr/bin/python3
"""Tunes the estimator's rule from measurements to settings, and scores it
by leave-one-image-out cross-validation.

The measurements (nitidor-cli estimate --json) do not depend on the rule, so
they are taken once; the rule is mirrored here (rule() below, the same as
src/estimate/rule.cpp with its constants as parameters) and its constants are
searched one at a time, each kept where the score over the cases is highest.
The score is the mean PSNR gain less a penalty for every case made worse
(a blurred one below its input, an unblurred one more than 0.1 dB below
itself), so that a rule buys no gain with harm.

Cross-validation tunes the rule once per image on all the others, from the
same start, and scores it on that image alone: the figure a photograph
nobody tuned on can expect. A change to the rule is kept only when it raises
the cross-validated figure. Prints the constants tuned on every image (what
rule.cpp takes, by hand) and both figures.

Usage: tune.py [--cli PATH] [--jobs N]
"""

import argparse
import functools
import math
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devset  # noqa: E402
import measure  # noqa: E402

# Where every tuning starts (the rule's constants before the broad corpus).
START = {
    "mat_size": 20, "correlation": 0.9, "noise_scale": 0.45, "noise_power": 1.66,
    "jpeg_blocks": 1.1, "jpeg_factor": 1.5, "min_spread": 0.6,
    "gauss_intrinsic": 1.0, "floor_low": 0.5, "floor_high": 2.0,
    "sigma_from": "floor", "max_extent": 6.0, "jpeg_floor_high": 3.3,
    "gauss_intrinsic_small": 0.4, "small_radius": 1.0,
    "wide_spread": 1.3, "wide_extent": 4.0, "wide_radius": 2.0,
    "soft_spread": 1.0, "soft_min_noise": 0.45,
    # The strength of the restoration follows the fit's confidence (raised
    # on a JPEG and for a wide disc): full from sure_confidence, falling to
    # weak_strength at weak_confidence and below (0: declined).
    "sure_confidence": 0.88, "weak_confidence": 0.88, "weak_strength": 0.0,
    "jpeg_confidence_bonus": 0.28, "wide_confidence_bonus": 0.13,
    # The same where the two halves of the patches agree on the blur's
    # spread within stable_difference pixels.
    "stable_bonus": 0.0, "stable_difference": 0.2,
    # A wide disc on a JPEG gets both bonuses (True) or the JPEG's alone.
    "bonus_sum": False,
    # Where the noise asks for more than the dialog's noise of 1, the
    # Gaussian undone is lowered ("gauss") or the noise clamped ("clamp").
    "noise_cap": "clamp",
    # Uncertain blurs (a weak fit, or with mild_wide one beyond what can be
    # measured) get a mild restoration instead of none, see rule(): the
    # blur undone shrunk to a spread of mild_spread (> 0), or as measured
    # (< 0), its noise-to-signal ratio raised mild_noise times.
    "mild_spread": 0.0, "mild_noise": 1.0, "mild_wide": False,
    # Not searched: only a picture without contrast of its own is flat.
    "flat_signal": 1.0,
}
SEARCH = {
    "mild_spread": [0.0, -1.0, 0.6, 0.8, 1.0, 1.3],
    "mild_noise": [1.0, 2.5, 4.0, 8.0],
    "mild_wide": [False, True],
    "noise_cap": ["clamp", "gauss"],
    "noise_scale": [0.3, 0.45, 0.6, 0.9, 1.2, 2.4],
    "noise_power": [1.33, 1.5, 1.66, 1.83, 2.0],
    "weak_strength": [0.0, 0.3, 0.5, 0.7, 0.85],
    "weak_confidence": [0.0, 0.3, 0.5, 0.7, 0.88],
    "sure_confidence": [0.8, 0.85, 0.88, 0.92],
    "jpeg_confidence_bonus": [0.0, 0.15, 0.28, 0.4],
    "wide_confidence_bonus": [0.0, 0.13, 0.25, 0.4],
    "bonus_sum": [False, True],
    "stable_bonus": [0.0, 0.1, 0.2, 0.3],
    "stable_difference": [0.1, 0.2, 0.4],
    "correlation": [0.8, 0.85, 0.9, 0.95],
    "mat_size": [12, 16, 20],
    "jpeg_factor": [0.5, 1.0, 1.5, 2.0, 3.0],
    "jpeg_blocks": [1.06, 1.1, 1.15, 1.2],
    "min_spread": [0.5, 0.6, 0.7],
    "gauss_intrinsic": [0.0, 0.4, 0.6, 0.8, 1.0, 1.2],
    "floor_low": [0.0, 0.4, 0.5, 0.6, 0.7],
    "floor_high": [1.2, 1.4, 1.7, 2.0, 1e9],
    "sigma_from": ["mask", "min", "floor"],
    "max_extent": [5.0, 6.0, 7.0, 11.0],
    "jpeg_floor_high": [2.5, 3.0, 3.3, 4.0, 1e9],
    "gauss_intrinsic_small": [0.0, 0.4, 0.6, 0.8],
    "small_radius": [1.0, 1.2, 1.5],
    "soft_min_noise": [0.3, 0.45, 0.6],
}
# The constants src/estimate/rule.cpp holds: START tuned on every image.
RULE = dict(START, noise_cap="gauss", noise_scale=1.2, jpeg_confidence_bonus=0.15,
            wide_confidence_bonus=0.4, bonus_sum=True, stable_bonus=0.1, jpeg_factor=1.0,
            jpeg_blocks=1.2, min_spread=0.7, gauss_intrinsic=0.6, floor_low=0.0,
            gauss_intrinsic_small=0.8)
# Harm costs this many times its size in the score.
HARM_WEIGHT = 10.0
UNBLURRED_TOLERANCE = 0.1


def spread(radius, gauss):
    return math.sqrt(radius * radius / 4 + gauss * gauss / (2 * math.log(2)))


def strength(e, p, jpeg, wide):
    """The share of the measured blur the settings undo."""
    if p["bonus_sum"]:
        confidence = e["confidence"] + (p["jpeg_confidence_bonus"] if jpeg else 0.0) + (
            p["wide_confidence_bonus"] if wide else 0.0)
    else:
        confidence = e["confidence"] + (p["jpeg_confidence_bonus"] if jpeg else
                                        p["wide_confidence_bonus"] if wide else 0.0)
    if e["spread_difference"] <= p["stable_difference"]:
        confidence += p["stable_bonus"]
    sure, weak = p["sure_confidence"], min(p["weak_confidence"], p["sure_confidence"])
    if confidence >= sure:
        return 1.0
    if confidence <= weak:
        return p["weak_strength"]
    t = (confidence - weak) / (sure - weak)
    return p["weak_strength"] + (1 - p["weak_strength"]) * t


def noise_setting(p, ratio, gauss, m):
    noise = p["noise_scale"] * ratio ** p["noise_power"] * measure.gauss_sum(gauss, m) ** 2
    return max(round(float("%.3g" % min(noise, 1.0)) * 1e5) / 1e5, 1e-5), noise


def rule(e, p):
    """The settings for the measurements e, or None to leave the image."""
    if e["status"] == "too-small":
        return None
    # A camera shake has its own rule (bench/motion), which this one leaves as it is.
    if e["motion_length"] > 0:
        s = e["settings"]
        return tuple(s[k] for k in ("mat_size", "radius", "gauss", "correlation", "noise",
                                    "motion_length", "motion_angle"))
    floor_ratio = e["floor_sigma"] / max(e["noise_sigma"], 1e-3)
    jpeg = e["blockiness"] > p["jpeg_blocks"]
    s = spread(e["radius"], e["gauss"])
    wide = (s >= p["wide_spread"] and e["radius"] >= p["wide_radius"]
            and e["radius"] + e["gauss"] <= p["wide_extent"])
    if e["signal"] < p["flat_signal"]:
        return None
    if s < p["min_spread"] or (s < p["soft_spread"] and e["noise_sigma"] < p["soft_min_noise"]):
        return None
    # A fit at the end of a grid means a blur larger than can be measured.
    too_wide = e["gauss"] >= 3.0 or e["radius"] >= 8.0 or e["radius"] + e["gauss"] > p["max_extent"]
    if too_wide and not (p["mild_wide"] and p["mild_spread"] != 0):
        return None
    if not jpeg and not p["floor_low"] <= floor_ratio <= p["floor_high"]:
        return None
    if jpeg and floor_ratio > p["jpeg_floor_high"]:
        return None
    share = strength(e, p, jpeg, wide)
    intrinsic = p["gauss_intrinsic_small"] if e["radius"] < p["small_radius"] else p["gauss_intrinsic"]
    gauss = math.sqrt(max(e["gauss"] ** 2 - intrinsic ** 2, 0))
    # Where the blur is uncertain, a mild restoration (see START).
    mild = p["mild_spread"] != 0 and (share == 0 or too_wide)
    if mild:
        share = min(1.0, p["mild_spread"] / max(spread(e["radius"], gauss), 1e-9)) \
            if p["mild_spread"] > 0 else 1.0
    radius = round(e["radius"] * share, 1)
    gauss = round(gauss * share, 1)
    if radius == 0 and gauss == 0:
        return None
    if jpeg:
        sigma = p["jpeg_factor"] * max(e["noise_sigma"], e["floor_sigma"])
    else:
        sigma = {"mask": e["noise_sigma"], "floor": e["floor_sigma"],
                 "min": min(e["noise_sigma"], e["floor_sigma"])}[p["sigma_from"]]
    m = p["mat_size"]
    ratio = sigma / max(e["signal"], 1.0)
    if mild:
        ratio *= p["mild_noise"]
    noise, wanted = noise_setting(p, ratio, gauss, m)
    while p["noise_cap"] == "gauss" and wanted > 1.0 and gauss > 0:
        gauss = round(gauss - 0.1, 1)
        noise, wanted = noise_setting(p, ratio, gauss, m)
    if radius == 0 and gauss == 0:
        return None
    return (m, radius, gauss, p["correlation"], noise)


# Per worker process: the designed filters, and the transforms of the images
# and filters of the image at hand.
WEIGHTS = {}


@functools.lru_cache(maxsize=1)
def image_cases(name):
    sharp, cases = devset.cases(name)
    return sharp, [degraded for _, degraded, _ in cases]


def gains_task(task):
    """The PSNR gains of the requested (case, settings) of one image."""
    name, requests = task
    sharp, degraded = image_cases(name)
    planes, transforms, gains = {}, {}, []
    for j, settings in requests:
        if j not in planes:
            planes[j] = measure.Planes(degraded[j], 25)
        if settings not in WEIGHTS:
            WEIGHTS[settings] = measure.design(settings)
        if settings not in transforms:
            transforms[settings] = planes[j].transform(WEIGHTS[settings])
        out = planes[j].apply(transforms[settings])
        gains.append(measure.score(sharp, out) - measure.score(sharp, degraded[j]))
    return gains


class Corpus:
    """The measurements of every case and the gains of the settings tried on
    them so far."""

    def __init__(self, names, estimates, pool):
        self.names = names
        self.estimates = estimates  # per image, per case
        self.pool = pool
        self.known = {}  # (image, case, settings) -> gain
        self.unblurred = [label.startswith("unblurred") for label, _, _, _ in devset.DEGRADATIONS]

    def gains(self, params_list):
        """Per parameter set, the gains per image and case."""
        settings = [[[rule(e, p) for e in image] for image in self.estimates]
                    for p in params_list]
        wanted = {}
        for per_params in settings:
            for i, image in enumerate(per_params):
                for j, s in enumerate(image):
                    if s is not None and (i, j, s) not in self.known:
                        wanted.setdefault(i, set()).add((j, s))
        tasks = [(self.names[i], sorted(requests)) for i, requests in wanted.items()]
        for (i, _), task, result in zip(wanted.items(), tasks,
                                        self.pool.map(gains_task, tasks, chunksize=1)):
            for (j, s), gain in zip(task[1], result):
                self.known[(i, j, s)] = gain
        return [[[0.0 if s is None else self.known[(i, j, s)] for j, s in enumerate(image)]
                 for i, image in enumerate(per_params)] for per_params in settings]

    def score(self, gains, images):
        """The mean gain over the images' cases less the harm's penalty."""
        values, harm = [], []
        for i in images:
            for gain, unblurred in zip(gains[i], self.unblurred):
                values.append(gain)
                harm.append(max(0.0, -gain - UNBLURRED_TOLERANCE) if unblurred
                            else max(0.0, -gain))
        return float(np.mean(values) - HARM_WEIGHT * np.mean(harm))


def tune_folds(corpus, folds, sweeps, log=None):
    """Tunes one parameter set per fold (the images it trains on) from START,
    all folds in step so that each candidate's gains are computed once."""
    params = [dict(START) for _ in folds]
    best = [corpus.score(g, fold) for g, fold in
            zip(corpus.gains([START]) * len(folds), folds)]
    for _ in range(sweeps):
        for key, values in SEARCH.items():
            candidates = [dict(p, **{key: v}) for p in params for v in values]
            unique = {tuple(sorted(c.items())): c for c in candidates}
            keys = list(unique)
            gains = dict(zip(keys, corpus.gains([unique[k] for k in keys])))
            for f, fold in enumerate(folds):
                for v in values:
                    c = dict(params[f], **{key: v})
                    s = corpus.score(gains[tuple(sorted(c.items()))], fold)
                    if s > best[f] + 1e-9:
                        best[f], params[f] = s, c
            if log:
                log(f"{key}: " + ", ".join(f"{p[key]}" for p in params[:1]) +
                    f" (score {best[0]:+.3f})")
    return params


def cross_validate(corpus, sweeps=1, log=None):
    """The gains per image and case of the rule tuned on every image (in
    sample) and of the rule tuned without the image (cross-validated), and
    the constants tuned on every image."""
    n = len(corpus.names)
    everything = list(range(n))
    folds = [everything] + [[k for k in everything if k != i] for i in everything]
    params = tune_folds(corpus, folds, sweeps, log)
    in_sample = corpus.gains([params[0]])[0]
    held_out = [corpus.gains([params[i + 1]])[0][i] for i in everything]
    return params[0], in_sample, held_out


def measure_all(pool):
    return pool.map(measure.estimates_of, devset.NAMES, chunksize=1)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "src", "cli",
                                                       "nitidor-cli"))
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--sweeps", type=int, default=1)
    args = parser.parse_args()
    measure.CLI = os.path.abspath(args.cli)
    with multiprocessing.Pool(args.jobs) as pool:
        corpus = Corpus(devset.NAMES, measure_all(pool), pool)
        start = corpus.gains([START])[0]
        print(f"as it is: {corpus.score(start, range(len(devset.NAMES))):+.3f} "
              f"(mean gain {np.mean(start):+.3f} dB)", flush=True)
        params, in_sample, held_out = cross_validate(
            corpus, args.sweeps, log=lambda text: print(text, flush=True))
    print(f"tuned on every image: {params}")
    print(f"mean gain in sample {np.mean(in_sample):+.3f} dB, "
          f"cross-validated {np.mean(held_out):+.3f} dB")


if __name__ == "__main__":
    main()
