"""What the estimator's bench measures with: nitidor-cli's designs,
estimates and results, and the filters applied by FFT as the engine applies
them."""

import json
import os
import subprocess
import tempfile

import numpy as np
import scipy.fft
from PIL import Image

import devset

BORDER = 16
# Set by the scripts before use.
CLI = None


def gauss_sum(gauss, m):
    if gauss * gauss <= 2.938735877055719e-39:
        return 1.0
    x = np.arange(-m, m + 1)
    g = np.exp(-np.log(2) / (gauss * gauss) * x * x)
    return float(np.outer(g, g).sum())


def design(settings):
    """The filter of the five settings, or of seven with a camera shake's
    length and angle."""
    m, r, g, c, n = settings[:5]
    motion = ["--motion-length", repr(settings[5]), "--motion-angle", repr(settings[6])] \
        if len(settings) > 5 else []
    out = subprocess.run([CLI, "filter", "--mat-size", str(m), "--radius", repr(r), "--gauss",
                          repr(g), "--correlation", repr(c), "--noise", repr(n)] + motion,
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


# An 8-bit picture is only known to within its rounding: an error below the
# rounding's (a step of 1 spread uniformly, variance 1/12) is no error, so
# that an exact input does not score infinitely above a near-exact output.
MSE_FLOOR = 1 / 12


def score(sharp, image):
    """PSNR against the sharp original, a border left out."""
    b = BORDER
    s = sharp[b:-b, b:-b].astype(float)
    t = image[b:-b, b:-b].astype(float)
    mse = max(np.mean((s - t) ** 2), MSE_FLOOR)
    return 10 * np.log10(255 ** 2 / mse)


def run_cli(degraded, *args):
    """nitidor-cli's output for an image: the printed text, or with an OUT
    argument the image it writes."""
    with tempfile.TemporaryDirectory() as folder:
        inp, out = os.path.join(folder, "in.png"), os.path.join(folder, "out.png")
        Image.fromarray(degraded).save(inp)
        command = [CLI, "--threads", "1", args[0], inp] + (
            [out] + list(args[2:]) if args[1:2] == ("OUT",) else list(args[1:]))
        text = subprocess.run(command, capture_output=True, text=True, check=True).stdout
        return np.array(Image.open(out)) if args[1:2] == ("OUT",) else text


def estimates_of(name):
    _, cases = devset.cases(name)
    return [json.loads(run_cli(degraded, "estimate", "--json")) for _, degraded, _ in cases]


