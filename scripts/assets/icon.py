"""The game's icon: the ace of swords fanned over a card back, on a rounded square of green
felt. Writes assets/sprites/icon.png (256 x 256, the window's icon) and the freedesktop icons
assets/icons/hicolor/<size>x<size>/apps/truco.png that `cmake --install` puts in place."""

import os
import re

import cards
import svgkit

SIZE = 256
ICON_SIZES = [48, 128, 256]


def _inner(document):
    """The defs and body of an svgkit document, for nesting it in another picture."""
    return re.sub(r"^.*?<svg[^>]*>|</svg>\s*$", "", document, flags=re.S)


CARD_W, CARD_H = 108, 162


def _card(document, x, y, angle, suffix):
    """A card drawn at (x, y), turned about its bottom middle, with a soft shadow under it."""
    # The two cards share id names (paper, lattice...); each copy gets its own.
    inner = re.sub(r'id="([^"]+)"', r'id="\1%s"' % suffix, _inner(document))
    inner = re.sub(r"url\(#([^)]+)\)", r"url(#\1%s)" % suffix, inner)
    shadow = ''.join(
        '<rect x="%g" y="%g" width="%d" height="%d" rx="%g" fill="#000" opacity="%g"/>'
        % (x + d, y + d * 1.5, CARD_W, CARD_H, 8 + d, 0.12) for d in (2, 4, 6))
    return ('<g transform="rotate(%g %g %g)">%s<svg x="%g" y="%g" width="%d" height="%d" '
            'viewBox="0 0 %d %d">%s</svg></g>'
            % (angle, x + CARD_W / 2, y + CARD_H, shadow, x, y, CARD_W, CARD_H, cards.W,
               cards.H, inner))


def icon_svg():
    defs = ('<radialGradient id="felt" cx="0.5" cy="0.45" r="0.7">'
            '<stop offset="0" stop-color="#2f8a55"/><stop offset="0.65" stop-color="#236e43"/>'
            '<stop offset="1" stop-color="#154a2c"/></radialGradient>')
    body = ('<rect x="8" y="8" width="240" height="240" rx="44" fill="url(#felt)" '
            'stroke="#0f3520" stroke-width="4"/>' +
            _card(cards.back_svg(), 46, 38, -13, "b") +
            _card(cards.face_svg("espada", 1), 102, 42, 11, "f"))
    return svgkit.document(SIZE, SIZE, body, defs)


def generate():
    svgkit.require_tools("rsvg-convert")
    text = icon_svg()
    svgkit.render(text, os.path.join(svgkit.ASSETS, "sprites", "icon.png"), SIZE, SIZE)
    for size in ICON_SIZES:
        out = os.path.join(svgkit.ASSETS, "icons", "hicolor", "%dx%d" % (size, size), "apps",
                           "truco.png")
        svgkit.render(text, out, size, size)


if __name__ == "__main__":
    generate()
