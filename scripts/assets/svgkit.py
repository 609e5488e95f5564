"""Small helpers shared by the asset generators: SVG documents, rasterising and PNG optimising.

Every picture is drawn as an SVG text by plain Python and rasterised with rsvg-convert (librsvg),
which renders <text> with the system's fonts. The SVG files are written to a scratch folder and
thrown away; only the PNG files are kept in the repository.
"""

import os
import shutil
import subprocess
import tempfile

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ASSETS = os.path.join(REPO, "assets")

# One scratch folder per run for the SVG sources.
_SCRATCH = None


def scratch_dir():
    global _SCRATCH
    if _SCRATCH is None:
        _SCRATCH = tempfile.mkdtemp(prefix="truco-assets-")
    return _SCRATCH


def require_tools(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise SystemExit(
            "Faltan herramientas: %s (ver scripts/assets/README.md)" % ", ".join(missing))


def document(width, height, body, defs=""):
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
        'width="%d" height="%d" viewBox="0 0 %d %d">\n<defs>%s</defs>\n%s\n</svg>\n'
        % (width, height, width, height, defs, body))


def render(svg_text, out_png, width, height, optimise=True):
    """Rasterises an SVG text to a PNG of exactly width x height pixels."""
    os.makedirs(os.path.dirname(out_png), exist_ok=True)
    name = os.path.splitext(os.path.basename(out_png))[0]
    svg_path = os.path.join(scratch_dir(), name + "-" + str(abs(hash(out_png))) + ".svg")
    with open(svg_path, "w", encoding="utf-8") as f:
        f.write(svg_text)
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-f", "png",
                    "-o", out_png, svg_path], check=True)
    if optimise:
        optimise_png(out_png)


def optimise_png(path, lossy=False):
    """Shrinks a PNG in place. Lossy (pngquant palette) only where banding cannot show."""
    if lossy and shutil.which("pngquant"):
        subprocess.run(["pngquant", "--force", "--skip-if-larger", "--quality", "70-95",
                        "--speed", "1", "--strip", "--output", path, path], check=False)
    if shutil.which("optipng"):
        subprocess.run(["optipng", "-quiet", "-o2", "-strip", "all", path], check=True)


def hex_to_rgb(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4))


def rgb_to_hex(rgb):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(v)))) for v in rgb)


def mix(a, b, t):
    """Colour between a (t = 0) and b (t = 1)."""
    ra, rb = hex_to_rgb(a), hex_to_rgb(b)
    return rgb_to_hex(tuple(x + (y - x) * t for x, y in zip(ra, rb)))


def grey(c):
    """The luminance grey of a colour (Rec. 601 weights), for the 'not your turn' avatars."""
    r, g, b = hex_to_rgb(c)
    y = 0.299 * r + 0.587 * g + 0.114 * b
    return rgb_to_hex((y, y, y))
