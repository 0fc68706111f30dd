#!/usr/bin/python3
"""Measures the stages after the filter (halo limit, linear light) on the
estimator's development photographs (bench/estimate/devset.py), defocused both
in the encoded values and in linear light (as a lens blurs), with noise and
sometimes JPEG.

For every case it scores, against the sharp original (a 16-pixel border left
out), PSNR, SSIM and the overshoot share: of the values within 12 px of a
strong edge of the original, the share that leaves the original's local
5 x 5 range by more than 4 levels (rings and halos). Results:

  input        the degraded image
  filter       nitidor-cli sharpen given the true blur, the noise setting best
               for PSNR among NOISES (an oracle, the same for every variant of
               the row), without stages
  +halo        the same with --halo-limit 60 (the suggested value); +halo P
               with --halo-limit P for each P of --limits, and auto+halo P
               --auto with it
  halo, own noise  --halo-limit 60 with the noise setting best for it
  linear       the true blur filtered with --linear-light on (its own best
               noise), and +halo the same with the halo limit
  auto         --auto, with the stages it chooses; auto, stages off with
               --halo-limit 0 --linear-light off, auto+halo with --halo-limit 60
  wiener       scikit-image's Wiener filter given the true blur, its balance
               the best for mean PSNR over all cases

Usage: halo.py [--cli PATH] [--jobs N] [--limits 30,60,100] [--images a,b]
"""

import argparse
import multiprocessing
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy import ndimage
from skimage.metrics import structural_similarity
from skimage.restoration import wiener

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "estimate"))
import devset  # noqa: E402

BORDER = 16
MAT_SIZE = 12
NOISES = [1e-3, 3e-3, 0.01, 0.03]
BALANCES = [0.003, 0.01, 0.03, 0.1]
EDGE = 16.0        # gradient magnitude of a strong edge, levels per pixel
NEAR = 12          # pixels from a strong edge that are judged
OVERSHOOT = 4      # levels beyond the original's local 5 x 5 range

# (name, kernel, Nitidor's radius and gauss for it, noise sigma, JPEG quality)
DEGRADATIONS = [
    ("disc 2.5, noise 2", lambda: devset.disc(2.5), 2.5, 0.0, 2.0, None),
    ("disc 4, noise 2", lambda: devset.disc(4.0), 4.0, 0.0, 2.0, None),
    ("disc 3, noise 1, JPEG 90", lambda: devset.disc(3.0), 3.0, 0.0, 1.0, 90),
    ("disc 2 + Gaussian 0.8, noise 2",
     lambda: devset.combine(devset.disc(2.0), devset.gaussian(0.8)),
     2.0, 0.8 * np.sqrt(2 * np.log(2)), 2.0, None),
]

CLI = None
LIMITS = []
HALO = ["--halo-limit", "60"]
STAGES_OFF = ["--halo-limit", "0", "--linear-light", "off"]


def decode(v):
    v = v / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def encode(v):
    v = np.clip(v, 0, 1)
    return 255 * np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)


def degrade(sharp, kernel, sigma, quality, linear, seed):
    image = decode(sharp) if linear else sharp.astype(float)
    planes = image.reshape(image.shape[0], image.shape[1], -1)
    image = np.stack([ndimage.convolve(planes[..., c], kernel, mode="reflect")
                      for c in range(planes.shape[2])], axis=-1).reshape(image.shape)
    if linear:
        image = encode(image)
    rng = np.random.default_rng(seed)
    image = image + rng.normal(0, sigma, image.shape)
    out = np.clip(np.round(image), 0, 255).astype(np.uint8)
    if quality is not None:
        path = tempfile.mktemp(suffix=".jpg")
        Image.fromarray(out).save(path, "JPEG", quality=quality)
        out = np.array(Image.open(path))
        os.remove(path)
    return out


def gauss_sum(gauss, m):
    if gauss == 0:
        return 1.0
    x = np.arange(-m, m + 1)
    g = np.exp(-np.log(2) / (gauss * gauss) * x * x)
    return float(np.outer(g, g).sum())


def sharpen(image, options):
    folder = tempfile.mkdtemp()
    inp, out = os.path.join(folder, "in.png"), os.path.join(folder, "out.png")
    Image.fromarray(image).save(inp)
    subprocess.run([CLI, "--threads", "1", "sharpen", inp, out] + options, check=True,
                   capture_output=True)
    result = np.array(Image.open(out))
    os.remove(inp)
    os.remove(out)
    os.rmdir(folder)
    return result


def true_blur(radius, gauss, noise):
    return ["--mat-size", str(MAT_SIZE), "--radius", repr(radius), "--gauss", repr(gauss),
            "--noise", repr(noise * gauss_sum(gauss, MAT_SIZE) ** 2)]


class Judge:
    """The original's strong edges and local ranges, computed once."""

    def __init__(self, sharp):
        self.sharp = sharp
        luma = sharp.astype(float) if sharp.ndim == 2 else sharp[..., :3].astype(float).mean(axis=2)
        gradient = np.hypot(ndimage.sobel(luma, 0), ndimage.sobel(luma, 1)) / 8
        near = ndimage.distance_transform_edt(gradient <= EDGE) <= NEAR
        b = BORDER
        inner = np.zeros_like(near)
        inner[b:-b, b:-b] = True
        self.near = near & inner
        planes = sharp.astype(float).reshape(sharp.shape[0], sharp.shape[1], -1)
        self.low = ndimage.minimum_filter(planes, size=(5, 5, 1))
        self.high = ndimage.maximum_filter(planes, size=(5, 5, 1))

    def score(self, image):
        b = BORDER
        s = self.sharp[b:-b, b:-b].astype(float)
        t = image[b:-b, b:-b].astype(float)
        mse = np.mean((s - t) ** 2)
        psnr = 10 * np.log10(255 ** 2 / mse) if mse > 0 else 99.0
        ssim = structural_similarity(s, t, data_range=255,
                                     channel_axis=2 if s.ndim == 3 else None)
        v = image.astype(float).reshape(self.low.shape)
        over = (v > self.high + OVERSHOOT) | (v < self.low - OVERSHOOT)
        share = over[self.near].mean() * 100 if self.near.any() else 0.0
        return np.array([psnr, ssim, share])


def best_filter(judge, image, radius, gauss, extra):
    best = None
    for noise in NOISES:
        options = true_blur(radius, gauss, noise) + extra
        score = judge.score(sharpen(image, options))
        if best is None or score[0] > best[0][0]:
            best = (score, options)
    return best


def wiener_scores(judge, image, kernel):
    planes = image.astype(float).reshape(image.shape[0], image.shape[1], -1) / 255
    scores = []
    for balance in BALANCES:
        out = np.stack([wiener(planes[..., c], kernel, balance) for c in range(planes.shape[2])],
                       axis=-1)
        out = np.clip(np.round(out * 255), 0, 255).astype(np.uint8).reshape(image.shape)
        scores.append(judge.score(out))
    return scores


def run_case(job):
    name, d, linear = job
    label, kernel, radius, gauss, sigma, quality = DEGRADATIONS[d]
    sharp = devset.load(name)
    judge = Judge(sharp)
    seed = 1000 * sum(map(ord, name)) + 10 * d + linear
    image = degrade(sharp, kernel(), sigma, quality, linear, seed)
    row = {"image": name, "case": label, "blur_linear": linear, "input": judge.score(image)}
    row["filter"], options = best_filter(judge, image, radius, gauss, [])
    row["+halo"] = judge.score(sharpen(image, options + HALO))
    row["halo, own noise"], _ = best_filter(judge, image, radius, gauss, HALO)
    for limit in LIMITS:
        row[f"+halo {limit:g}"] = judge.score(
            sharpen(image, options + ["--halo-limit", repr(limit)]))
        row[f"auto+halo {limit:g}"] = judge.score(
            sharpen(image, ["--auto", "--halo-limit", repr(limit)]))
    row["linear"], options = best_filter(judge, image, radius, gauss, ["--linear-light", "on"])
    row["linear+halo"] = judge.score(sharpen(image, options + HALO))
    row["auto"] = judge.score(sharpen(image, ["--auto"]))
    row["auto, stages off"] = judge.score(sharpen(image, ["--auto"] + STAGES_OFF))
    row["auto+halo"] = judge.score(sharpen(image, ["--auto"] + HALO))
    row["wiener_all"] = wiener_scores(judge, image, kernel())
    return row


def table(title, rows, keys):
    print(f"\n{title}: {len(rows)} cases")
    print("| result | PSNR gain | SSIM | overshoot share |")
    print("|---|---|---|---|")
    base = np.mean([r["input"][0] for r in rows])
    for key in keys:
        scores = np.array([r[key] for r in rows])
        gain = scores[:, 0].mean() - base if key != "input" else scores[:, 0].mean()
        shown = f"{gain:.2f} dB" if key == "input" else f"{gain:+.2f} dB"
        print(f"| {key} | {shown} | {scores[:, 1].mean():.4f} | {scores[:, 2].mean():.3f} % |")


def main():
    global CLI, LIMITS
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "src", "cli",
                                                       "nitidor-cli"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--limits", default="")
    parser.add_argument("--images", default=",".join(devset.NAMES))
    args = parser.parse_args()
    CLI = os.path.abspath(args.cli)
    LIMITS = [float(m) for m in args.limits.split(",") if m]
    names = args.images.split(",")
    jobs = [(n, d, linear) for n in names for d in range(len(DEGRADATIONS)) for linear in (0, 1)]
    with multiprocessing.Pool(args.jobs, initializer=init, initargs=(CLI, LIMITS)) as pool:
        rows = pool.map(run_case, jobs, chunksize=1)

    means = np.array([[r["wiener_all"][k][0] for k in range(len(BALANCES))] for r in rows])
    k = int(np.argmax(means.mean(axis=0)))
    for r in rows:
        r["wiener"] = r["wiener_all"][k]
    print(f"scikit-image Wiener balance: {BALANCES[k]}")
    keys = ["input", "filter", "+halo", "halo, own noise"] + [f"+halo {m:g}" for m in LIMITS] + \
        ["linear", "linear+halo", "auto", "auto, stages off", "auto+halo"] + \
        [f"auto+halo {m:g}" for m in LIMITS] + ["wiener"]
    for linear in (0, 1):
        subset = [r for r in rows if r["blur_linear"] == linear]
        table("blurred in " + ("linear light" if linear else "the encoded values"), subset, keys)


def init(cli, limits):
    global CLI, LIMITS
    CLI, LIMITS = cli, limits


if __name__ == "__main__":
    main()
