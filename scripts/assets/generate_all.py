#!/usr/bin/env python3
"""Regenerates all of the game's designer content from the drawings in this folder:

    python3 scripts/assets/generate_all.py            # everything, then the contact sheet
    python3 scripts/assets/generate_all.py cards sounds   # only some parts

Parts: cards, avatars, table, sounds, points, sheet. The output is deterministic: running it
again on the same tools gives the same files.
"""

import json
import os
import sys

sys.dont_write_bytecode = True  # keep the repository free of __pycache__

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import avatars  # noqa: E402
import cards  # noqa: E402
import contact_sheet  # noqa: E402
import sounds  # noqa: E402
import svgkit  # noqa: E402
import table  # noqa: E402

# Points needed to win a casual match; the score keeper has boards for both.
POINTS = [15, 30]


def points():
    with open(os.path.join(svgkit.ASSETS, "points.json"), "w", encoding="utf-8") as f:
        json.dump({"points": POINTS}, f)
        f.write("\n")


PARTS = {
    "cards": cards.generate,
    "avatars": avatars.generate,
    "table": table.generate,
    "sounds": sounds.generate,
    "points": points,
    "sheet": contact_sheet.generate,
}


def main(argv):
    chosen = argv or list(PARTS)
    unknown = [p for p in chosen if p not in PARTS]
    if unknown:
        print("Partes desconocidas: %s (hay: %s)" % (", ".join(unknown), ", ".join(PARTS)))
        return 2
    for part in chosen:
        print("Generando %s..." % part)
        PARTS[part]()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
