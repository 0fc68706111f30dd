"""The development set of the settings estimator: python3-skimage's sample
photographs, blurred, noised and JPEG-compressed here.

The images page, moon, brick, gravel, chelsea, rocket, ihc and
hubble_deep_field are reserved for an independent scoring of the estimator
and are never loaded: they stay out of both parts of this set.
"""

import io
import os

import numpy as np
from scipy import ndimage
import skimage.data
import skimage.io
from PIL import Image

RESERVED = {"page", "moon", "brick", "gravel", "chelsea", "rocket", "ihc", "hubble_deep_field"}

# Photographs (not drawings, masks or charts), split once: the rule is tuned
# on the first part and only scored on the second.
TUNE = ["camera", "coffee", "grass", "cell", "text", "motorcycle_right"]
SCORE = ["astronaut", "coins", "retina", "motorcycle_left"]
assert not RESERVED & set(TUNE + SCORE)


def load(name):
    if name in RESERVED:
        raise ValueError(name + " is reserved for independent scoring")
    folder = os.path.dirname(skimage.data.__file__)
    (file,) = [f for f in os.listdir(folder) if os.path.splitext(f)[0] == name]
    image = skimage.io.imread(os.path.join(folder, file))
    if image.ndim == 3:
        image = image[..., :3]
    # Large photographs are cut to their middle so that the grid search stays quick.
    h, w = image.shape[:2]
    s = 384
    if h > s or w > s:
        y, x = max(0, (h - s) // 2), max(0, (w - s) // 2)
        image = image[y:y + s, x:x + s]
    return image


def disc(radius, supersample=15):
    """A uniform disc of the given radius, its pixels measured by supersampling
    (not by the exact arcs the filter design uses)."""
    r = int(np.ceil(radius + 0.5))
    t = (np.arange((2 * r + 1) * supersample) + 0.5) / supersample - r - 0.5
    yy, xx = np.meshgrid(t, t, indexing="ij")
    inside = (xx * xx + yy * yy <= radius * radius).astype(float)
    k = inside.reshape(2 * r + 1, supersample, 2 * r + 1, supersample).sum(axis=(1, 3))
    return k / k.sum()


def gaussian(std):
    r = int(np.ceil(4 * std))
    x = np.arange(-r, r + 1)
    g = np.exp(-x * x / (2 * std * std))
    k = np.outer(g, g)
    return k / k.sum()


def streak(length, angle_degrees, supersample=15):
    """A short straight motion streak."""
    r = int(np.ceil(length / 2 + 1))
    k = np.zeros((2 * r + 1, 2 * r + 1))
    a = np.radians(angle_degrees)
    for t in np.linspace(-length / 2, length / 2, 20 * supersample):
        x, y = r + t * np.cos(a), r + t * np.sin(a)
        x0, y0 = int(np.floor(x)), int(np.floor(y))
        fx, fy = x - x0, y - y0
        k[y0, x0] += (1 - fx) * (1 - fy)
        k[y0, x0 + 1] += fx * (1 - fy)
        k[y0 + 1, x0] += (1 - fx) * fy
        k[y0 + 1, x0 + 1] += fx * fy
    return k / k.sum()


def combine(*kernels):
    k = kernels[0]
    for other in kernels[1:]:
        k = np.pad(k, [(other.shape[0] // 2,) * 2, (other.shape[1] // 2,) * 2])
        k = ndimage.convolve(k, other, mode="constant")
    return k / k.sum()


# (name, kernel or None, noise sigma, JPEG quality or None)
DEGRADATIONS = [
    ("disc 1.5, noise 1", lambda: disc(1.5), 1.0, None),
    ("disc 2.5, noise 2", lambda: disc(2.5), 2.0, None),
    ("disc 3.5, noise 4", lambda: disc(3.5), 4.0, None),
    ("disc 2.5, noise 8", lambda: disc(2.5), 8.0, None),
    ("disc 3, noise 0.5", lambda: disc(3.0), 0.5, None),
    ("Gaussian 1.0, noise 1", lambda: gaussian(1.0), 1.0, None),
    ("Gaussian 1.8, noise 3", lambda: gaussian(1.8), 3.0, None),
    ("disc 2 + Gaussian 0.8, noise 2", lambda: combine(disc(2.0), gaussian(0.8)), 2.0, None),
    ("disc 2 + streak 4, noise 1", lambda: combine(disc(2.0), streak(4.0, 30)), 1.0, None),
    ("disc 2.5, noise 1, JPEG 90", lambda: disc(2.5), 1.0, 90),
    ("disc 2, noise 2, JPEG 80", lambda: disc(2.0), 2.0, 80),
    ("Gaussian 1.2, noise 0.5, JPEG 95", lambda: gaussian(1.2), 0.5, 95),
    ("unblurred", None, 0.0, None),
    ("unblurred, noise 2", None, 2.0, None),
    ("unblurred, JPEG 85", None, 0.0, 85),
]


def degrade(sharp, kernel, sigma, quality, seed):
    image = sharp.astype(float)
    if kernel is not None:
        if image.ndim == 3:
            image = np.stack([ndimage.convolve(image[..., c], kernel, mode="reflect")
                              for c in range(image.shape[2])], axis=-1)
        else:
            image = ndimage.convolve(image, kernel, mode="reflect")
    rng = np.random.default_rng(seed)
    image = image + rng.normal(0, sigma, image.shape) if sigma > 0 else image
    out = np.clip(np.round(image), 0, 255).astype(np.uint8)
    if quality is not None:
        buffer = io.BytesIO()
        Image.fromarray(out).save(buffer, "JPEG", quality=quality)
        out = np.array(Image.open(io.BytesIO(buffer.getvalue())))
    return out


def cases(name):
    """The cases of one photograph: (degradation name, degraded image, was JPEG)
    for each degradation, the noise seeded by the photograph's name."""
    sharp = load(name)
    seed = sum(map(ord, name))
    return sharp, [(label, degrade(sharp, kernel() if kernel else None, sigma, quality,
                                   seed=1000 * seed + j), quality is not None)
                   for j, (label, kernel, sigma, quality) in enumerate(DEGRADATIONS)]
