"""The development set of the settings estimator: photographs blurred,
noised and JPEG-compressed here.

The photographs are python3-skimage's (all but the reserved ones, the
drawings and masks, microaneurysms at 102 pixels too small to measure, and
motorcycle_right, the same scene as motorcycle_left, which would let
leave-one-image-out see the image it holds out), the
photographs among the wallpapers of Debian's mate-backgrounds and
plasma-workspace-wallpapers (fetched once with apt-get download into a cache
outside the repository, reduced 4 times so that the reference is sharp), and
two pictures drawn here for what neither package has: a page of text and a
star field.

The images page, moon, brick, gravel, chelsea, rocket, ihc and
hubble_deep_field are reserved for an independent scoring of the estimator
and are never loaded.
"""

import glob
import io
import os
import subprocess
import tempfile

import numpy as np
from scipy import ndimage
import skimage.data
import skimage.io
from PIL import Image, ImageDraw, ImageFont

RESERVED = {"page", "moon", "brick", "gravel", "chelsea", "rocket", "ihc", "hubble_deep_field"}

# Each image with its kind of content. Wallpapers are named "package:path"
# below the package's share folder.
IMAGES = {
    "astronaut": "people", "camera": "people", "coffee": "objects", "coins": "man-made texture",
    "grass": "nature", "cell": "microscopy", "retina": "microscopy", "text": "text",
    "motorcycle_left": "man-made texture",
    "drawn:page": "text", "drawn:stars": "astronomy",
    "mate:nature/Aqua.jpg": "smooth areas and skies", "mate:nature/Blinds.jpg": "nature",
    "mate:nature/Dune.jpg": "shallow depth of field",
    "mate:nature/FreshFlower.jpg": "shallow depth of field",
    "mate:nature/Garden.jpg": "shallow depth of field", "mate:nature/GreenMeadow.jpg": "nature",
    "mate:nature/LadyBird.jpg": "shallow depth of field",
    "mate:nature/RainDrops.jpg": "shallow depth of field",
    "mate:nature/Storm.jpg": "smooth areas and skies",
    "mate:nature/TwoWings.jpg": "shallow depth of field",
    "mate:nature/Wood.jpg": "man-made texture",
    "mate:nature/YellowFlower.jpg": "shallow depth of field",
    "plasma:BytheWater": "man-made texture", "plasma:ColdRipple": "smooth areas and skies",
    "plasma:ColorfulCups": "man-made texture", "plasma:DarkestHour": "low light",
    "plasma:EveningGlow": "low light", "plasma:FallenLeaf": "shallow depth of field",
    "plasma:Grey": "man-made texture", "plasma:Kite": "smooth areas and skies",
    "plasma:OneStandsOut": "nature", "plasma:Path": "low light",
    "plasma:summer_1am": "smooth areas and skies",
}
assert not RESERVED & set(IMAGES)
NAMES = list(IMAGES)

PACKAGES = {"mate": ("mate-backgrounds", "usr/share/backgrounds/mate"),
            "plasma": ("plasma-workspace-wallpapers", "usr/share/wallpapers")}
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                     "nitidor-bench")
SIDE = 384


def package_root(key):
    """The unpacked package, fetched and unpacked into the cache once."""
    package, share = PACKAGES[key]
    root = os.path.join(CACHE, package)
    if not os.path.isdir(os.path.join(root, share)):
        os.makedirs(root, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=CACHE) as folder:
            subprocess.run(["apt-get", "download", package], cwd=folder, check=True,
                           capture_output=True)
            (deb,) = glob.glob(os.path.join(folder, "*.deb"))
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return os.path.join(root, share)


def wallpaper(key, path):
    folder = package_root(key)
    if key == "plasma":
        # The largest of the sizes the wallpaper ships.
        files = glob.glob(os.path.join(folder, path, "contents", "images", "*"))
        path = max(files, key=lambda f: Image.open(f).size[0])
    image = Image.open(os.path.join(folder, path)).convert("RGB")
    # Reduced by averaging 4 x 4 pixels: the reference is then sharper than
    # any blur the set adds.
    w, h = image.size
    image = image.resize((w // 4, h // 4), Image.BOX)
    return np.array(image)


def drawn_page():
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 15)
    image = Image.new("L", (SIDE, SIDE), 235)
    draw = ImageDraw.Draw(image)
    rng = np.random.default_rng(7)
    words = "the blur of a lens spreads each point of light into a small disc and".split()
    for line in range(20):
        text = " ".join(rng.choice(words, 9))
        draw.text((12, 8 + 19 * line), text, fill=30, font=font)
    return np.array(image)


def drawn_stars():
    rng = np.random.default_rng(11)
    yy, xx = np.mgrid[0:SIDE, 0:SIDE]
    sky = 12 + 10 * np.exp(-((xx - 250) ** 2 + (yy - 150) ** 2) / (2 * 90.0 ** 2))
    for _ in range(400):
        x, y = rng.uniform(0, SIDE, 2)
        peak = 240 * rng.pareto(1.5) / 6 + 8
        width = rng.uniform(0.4, 0.8)
        sky = sky + peak * np.exp(-((xx - x) ** 2 + (yy - y) ** 2) / (2 * width ** 2))
    return np.clip(np.round(sky), 0, 255).astype(np.uint8)


def load(name):
    if name in RESERVED:
        raise ValueError(name + " is reserved for independent scoring")
    if name.startswith("drawn:"):
        return {"page": drawn_page, "stars": drawn_stars}[name[6:]]()
    if ":" in name:
        image = wallpaper(*name.split(":", 1))
    else:
        folder = os.path.dirname(skimage.data.__file__)
        (file,) = [f for f in os.listdir(folder) if os.path.splitext(f)[0] == name]
        image = skimage.io.imread(os.path.join(folder, file))
        if image.ndim == 3:
            image = image[..., :3]
    # Cut to the middle so that the grid search stays quick.
    h, w = image.shape[:2]
    s = SIDE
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


BLURS = [
    ("disc 1.5", lambda: disc(1.5)),
    ("disc 2.5", lambda: disc(2.5)),
    ("disc 4", lambda: disc(4.0)),
    ("Gaussian 1", lambda: gaussian(1.0)),
    ("Gaussian 2", lambda: gaussian(2.0)),
    ("disc 2 + Gaussian 0.8", lambda: combine(disc(2.0), gaussian(0.8))),
    ("disc 2 + streak 3", lambda: combine(disc(2.0), streak(3.0, 30))),
]
# (name, kernel or None, noise sigma, JPEG quality or None)
DEGRADATIONS = [(f"{label}, noise {sigma:g}", kernel, sigma, None)
                for label, kernel in BLURS for sigma in (0.5, 2.0, 6.0)] + [
    ("disc 2.5, noise 8", lambda: disc(2.5), 8.0, None),
    ("Gaussian 1.5, noise 8", lambda: gaussian(1.5), 8.0, None),
    ("disc 2.5, noise 2, JPEG 85", lambda: disc(2.5), 2.0, 85),
    ("disc 1.5, noise 1, JPEG 70", lambda: disc(1.5), 1.0, 70),
    ("Gaussian 1.5, noise 0.5, JPEG 95", lambda: gaussian(1.5), 0.5, 95),
    ("disc 3, noise 3, JPEG 80", lambda: disc(3.0), 3.0, 80),
    ("unblurred", None, 0.0, None),
    ("unblurred, noise 1", None, 1.0, None),
    ("unblurred, noise 4", None, 4.0, None),
    ("unblurred, JPEG 85", None, 0.0, 85),
    ("unblurred, noise 2, JPEG 75", None, 2.0, 75),
]


def family(label):
    """The blur of a degradation's name, without its noise and JPEG."""
    return label.split(", noise")[0]


def noise_of(label):
    for _, _, sigma, _ in (d for d in DEGRADATIONS if d[0] == label):
        return sigma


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
