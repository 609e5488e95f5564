"""docs/screenshots/cards-sheet.png: every card face, the back and the avatars on one picture,
on the table's felt colour, to look the content over at a glance."""

import os
import subprocess

import avatars
import cards
import svgkit

SHEET = os.path.join(svgkit.REPO, "docs", "screenshots", "cards-sheet.png")
FELT = "#236e43"


def generate():
    svgkit.require_tools("montage", "convert")
    os.makedirs(os.path.dirname(SHEET), exist_ok=True)
    tmp = svgkit.scratch_dir()
    faces = [os.path.join(cards.CARDS_DIR, n + ".png") for n in cards.card_names()]
    faces_png = os.path.join(tmp, "sheet-faces.png")
    subprocess.run(["montage", *faces, "-tile", "10x4", "-geometry", "180x270+6+6",
                    "-background", FELT, faces_png], check=True)
    colour, grey = avatars.names()
    people = [os.path.join(cards.CARDS_DIR, "back.png")]
    people += [os.path.join(avatars.AVATARS_DIR, n + ".png") for n in colour]
    people += [os.path.join(avatars.AVATARS_DIR, n + ".png") for n in grey[:2]]
    people_png = os.path.join(tmp, "sheet-people.png")
    subprocess.run(["montage", *people, "-tile", "10x1", "-geometry", "180x270+6+6",
                    "-background", FELT, people_png], check=True)
    subprocess.run(["convert", faces_png, people_png, "-background", FELT, "-append",
                    "-alpha", "off", SHEET], check=True)
    svgkit.optimise_png(SHEET, lossy=True)
