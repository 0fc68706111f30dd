#!/usr/bin/python3
"""Chooses the halo limits the estimator proposes with its settings
(src/estimate/stage_rule.cpp), by leave-one-image-out cross-validation.

Cases: every development photograph (bench/estimate/devset.py) under halo.py's
blurs, each blurred in the encoded values and in linear light, and under the
estimator's own degradations (devset.DEGRADATIONS: blurs, noise, JPEG and
unblurred pictures, all in the encoded values). Each case is estimated once
(nitidor-cli estimate --json); where the estimate undoes a defocus, the
picture is sharpened with its settings, its linear light choice and each
option of its kind (ENCODED, LINEAR), else as --auto does it (left as it is, or the shake undone).

A candidate is a pair of options, one for blurs measured in the encoded values
and one for blurs measured in linear light, each a halo limit and a factor on
the estimated noise setting (a halo limit may allow a stronger filter, and
linear light re-encoded amplifies the shadows' noise). For each photograph held
out, the candidate is chosen on the others: among those whose overshoot share
on the blurs made in linear light is at most a third of scikit-image's Wiener
filter's (given the true blur) on the same cases, the best mean PSNR over all
cases (the least overshoot when none qualifies). The held-out photograph is
scored with it. Printed: the in-sample choice and its figures, the
cross-validated figures, and each candidate's in-sample figures; the
overshoot limit is judged on the cases the candidates act on (a defocus
undone), the figures are shown for all cases and for those.

Usage: stages.py [--cli PATH] [--jobs N] [--images a,b] [--save FILE | --load FILE]
"""

import argparse
import json
import multiprocessing
import os
import pickle
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "estimate"))
import devset  # noqa: E402
import halo  # noqa: E402

# (halo limit, factor on the noise setting)
ENCODED = [(0, 1), (30, 1), (60, 1), (80, 1), (100, 1), (60, 0.5)]
LINEAR = [(0, 1), (30, 1), (60, 1), (80, 1), (100, 1), (100, 2)]
WIENER_BALANCE = 0.1  # halo.py's best for mean PSNR
CLI = None


def estimate(image):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "in.png")
    Image.fromarray(image).save(path)
    out = subprocess.run([CLI, "estimate", "--json", path], check=True, capture_output=True,
                         text=True).stdout
    os.remove(path)
    os.rmdir(folder)
    return json.loads(out)


def settings_options(settings, factor):
    values = dict(settings, noise=min(settings["noise"] * factor, 1.0))
    return [item for name in ("mat_size", "radius", "gauss", "correlation", "noise")
            for item in ("--" + name.replace("_", "-"), repr(values[name]))]


def case_scores(judge, image):
    """Scores (PSNR, SSIM, overshoot) of the case for each option of its kind,
    and whether the estimate took the blur for one in linear light (None: not
    a defocus undone)."""
    e = estimate(image)
    if e["status"] != "blur" or e["motion_length"] != 0:
        score = judge.score(halo.sharpen(image, ["--auto"]))
        return [score] * max(len(ENCODED), len(LINEAR)), None
    in_linear = e["stages"]["linear_light"]
    light = ["--linear-light", "on" if in_linear else "off"]
    return [judge.score(halo.sharpen(image, settings_options(e["settings"], factor) + light +
                                     ["--halo-limit", repr(limit)]))
            for limit, factor in (LINEAR if in_linear else ENCODED)], in_linear


def run_image(name):
    sharp = devset.load(name)
    judge = halo.Judge(sharp)
    rows = []
    for d, (label, kernel, _, _, sigma, quality) in enumerate(halo.DEGRADATIONS):
        for linear in (0, 1):
            seed = 1000 * sum(map(ord, name)) + 10 * d + linear
            image = halo.degrade(sharp, kernel(), sigma, quality, linear, seed)
            scores, in_linear = case_scores(judge, image)
            wiener = halo.wiener_scores(judge, image, kernel())[halo.BALANCES.index(WIENER_BALANCE)] \
                if linear else None
            rows.append({"image": name, "case": label, "set": "halo", "blur_linear": linear,
                         "input": judge.score(image), "scores": np.array(scores),
                         "in_linear": in_linear, "wiener": wiener})
    _, cases = devset.cases(name)
    for label, image, _ in cases:
        scores, in_linear = case_scores(judge, image)
        rows.append({"image": name, "case": label, "set": "devset", "blur_linear": 0,
                     "input": judge.score(image), "scores": np.array(scores),
                     "in_linear": in_linear, "wiener": None})
    return rows


def chosen(row, candidate):
    """The scores of the row under candidate (encoded option, linear option)."""
    k = candidate[1] if row["in_linear"] else candidate[0]
    return row["scores"][k]


def figures(rows, candidate):
    """Mean PSNR gain over all rows; linear-light blurs' PSNR gain, overshoot and
    Wiener's; encoded halo blurs' gain and overshoot."""
    gain = np.mean([chosen(r, candidate)[0] - r["input"][0] for r in rows])
    lin = [r for r in rows if r["blur_linear"]]
    enc = [r for r in rows if r["set"] == "halo" and not r["blur_linear"]]
    out = {"gain": gain}
    if lin:
        out["lin_gain"] = np.mean([chosen(r, candidate)[0] - r["input"][0] for r in lin])
        out["lin_over"] = np.mean([chosen(r, candidate)[2] for r in lin])
        out["wiener_gain"] = np.mean([r["wiener"][0] - r["input"][0] for r in lin])
        out["wiener_over"] = np.mean([r["wiener"][2] for r in lin])
    if enc:
        out["enc_gain"] = np.mean([chosen(r, candidate)[0] - r["input"][0] for r in enc])
        out["enc_over"] = np.mean([chosen(r, candidate)[2] for r in enc])
    return out


CANDIDATES = [(e, l) for e in range(len(ENCODED)) for l in range(len(LINEAR))]


def choose(rows):
    rows = [r for r in rows if r["in_linear"] is not None]
    scored = [(c, figures(rows, c)) for c in CANDIDATES]
    feasible = [(c, f) for c, f in scored if f["lin_over"] <= f["wiener_over"] / 3]
    if feasible:
        return max(feasible, key=lambda cf: cf[1]["gain"])[0]
    return min(scored, key=lambda cf: cf[1]["lin_over"])[0]


def name_of(candidate):
    (el, ef), (ll, lf) = ENCODED[candidate[0]], LINEAR[candidate[1]]
    return f"encoded {el:g} x{ef:g}, linear {ll:g} x{lf:g}"


def show(title, f):
    print(f"| {title} | {f['gain']:+.3f} dB | {f['lin_gain']:+.2f} dB, {f['lin_over']:.3f} % "
          f"(Wiener {f['wiener_gain']:+.2f} dB, {f['wiener_over']:.3f} %) | "
          f"{f['enc_gain']:+.2f} dB, {f['enc_over']:.3f} % |")


def main():
    global CLI
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "src", "cli",
                                                       "nitidor-cli"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--images", default=",".join(devset.NAMES))
    parser.add_argument("--save", help="keep the scores in FILE (pickle)")
    parser.add_argument("--load", help="the scores of an earlier --save, instead of running")
    args = parser.parse_args()
    CLI = os.path.abspath(args.cli)
    halo.CLI = CLI
    names = args.images.split(",")
    if args.load:
        with open(args.load, "rb") as f:
            rows = pickle.load(f)
        names = list(dict.fromkeys(r["image"] for r in rows))
    else:
        with multiprocessing.Pool(args.jobs, initializer=init, initargs=(CLI,)) as pool:
            rows = [r for image_rows in pool.map(run_image, names, chunksize=1)
                    for r in image_rows]
    if args.save:
        with open(args.save, "wb") as f:
            pickle.dump(rows, f)

    lin = [r for r in rows if r["blur_linear"]]
    enc = [r for r in rows if r["set"] == "halo" and not r["blur_linear"]]
    print(f"{len(rows)} cases; linear-light blurs taken for linear light: "
          f"{sum(r['in_linear'] is True for r in lin)} of {len(lin)}, declined or shake "
          f"{sum(r['in_linear'] is None for r in lin)}; encoded blurs taken for linear light: "
          f"{sum(r['in_linear'] is True for r in enc)} of {len(enc)}")
    best = choose(rows)
    held = []
    picks = {}
    for name in names:
        c = choose([r for r in rows if r["image"] != name])
        picks[name_of(c)] = picks.get(name_of(c), 0) + 1
        for r in rows:
            if r["image"] == name:
                held.append(dict(r, scores=np.array([chosen(r, c)]), in_linear=None if r["in_linear"] is None else False))
    undone = [r for r in rows if r["in_linear"] is not None]
    for title, subset, held_subset in (
            ("all cases", rows, held),
            ("cases with a defocus undone", undone, [r for r in held if r["in_linear"] is not None])):
        print(f"\n{title}")
        print("| halo limit x noise factor | all | blurred in linear light | blurred encoded (halo.py) |")
        print("|---|---|---|---|")
        show("in sample: " + name_of(best), figures(subset, best))
        show("cross-validated", figures(held_subset, (0, 0)))
        for c in CANDIDATES:
            show(name_of(c), figures(subset, c))
    print("folds' choices: " + ", ".join(f"{k} ({v})" for k, v in sorted(picks.items())))


def init(cli):
    global CLI
    CLI = cli
    halo.CLI = cli


if __name__ == "__main__":
    main()
