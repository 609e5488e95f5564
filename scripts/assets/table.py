"""Pictures of the table screens (assets/table/*.png); assets/table/README.md lists them."""

import math
import os

import cards
import svgkit

TABLE_DIR = os.path.join(svgkit.ASSETS, "table")
SCREEN_W, SCREEN_H = 1080, 1920


def felt():
    """Green baize with a soft light in the middle, a darker rim and a fine fibre grain."""
    defs = ('<radialGradient id="light" cx="0.5" cy="0.5" r="0.75">'
            '<stop offset="0" stop-color="#2f8a55"/><stop offset="0.6" stop-color="#236e43"/>'
            '<stop offset="1" stop-color="#154a2c"/></radialGradient>'
            '<filter id="grain" x="0" y="0" width="100%" height="100%">'
            '<feTurbulence type="fractalNoise" baseFrequency="0.9 0.75" numOctaves="2" '
            'seed="7" result="noise"/>'
            '<feColorMatrix in="noise" type="matrix" values="0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  '
            '0 0 0 -1.1 0.62"/></filter>'
            '<filter id="mottle" x="0" y="0" width="100%" height="100%">'
            '<feTurbulence type="fractalNoise" baseFrequency="0.006" numOctaves="3" seed="3"/>'
            '<feColorMatrix type="matrix" values="0 0 0 0 0.05  0 0 0 0 0.25  0 0 0 0 0.12  '
            '0 0 0 0.5 -0.12"/></filter>')
    body = ('<rect width="%d" height="%d" fill="url(#light)"/>'
            '<rect width="%d" height="%d" filter="url(#mottle)"/>'
            '<rect width="%d" height="%d" filter="url(#grain)" opacity="0.32"/>'
            % ((SCREEN_W, SCREEN_H) * 3))
    return svgkit.document(SCREEN_W, SCREEN_H, body, defs)


def plain(colour, w=SCREEN_W, h=SCREEN_H):
    return svgkit.document(w, h, '<rect width="%d" height="%d" fill="%s"/>' % (w, h, colour))


def deck_pile():
    """The card back on top of a few cards whose edges show below and to the right."""
    w, h = 256, 384
    defs, back = cards.back_group()
    layers = []
    for i in (6, 5, 4, 3, 2, 1):
        layers.append('<rect x="%d" y="%d" width="238" height="358" rx="15" fill="%s" '
                      'stroke="#9e9378" stroke-width="1.5"/>'
                      % (1 + i * 2.5, 1 + i * 3.5, "#f3ecdc" if i % 2 else "#e6dcc6"))
    shadow = ('<rect x="10" y="14" width="244" height="368" rx="18" fill="#000" opacity="0.25"/>')
    return svgkit.document(w, h, shadow + "".join(layers) + back, defs)


def bubble(tail_right):
    """A speech bubble: white rounded body and a tail at the bottom corner. 9-slice borders are
    in the README; the tail lies inside the bottom corner slice so it never stretches."""
    w, h = 320, 200
    body = ('<path d="M 34 8 L 286 8 Q 312 8 312 34 L 312 130 Q 312 156 286 156 L 92 156 '
            'L 30 192 L 54 156 L 34 156 Q 8 156 8 130 L 8 34 Q 8 8 34 8 Z"/>')
    shape = body.replace("<path", '<path fill="%s" stroke="%s" stroke-width="4" '
                         'stroke-linejoin="round"' % ("#ffffff", "#3a3a3a"))
    shadow = body.replace("<path", '<path fill="#000" opacity="0.18" transform="translate(3 5)"')
    art = shadow + shape
    if tail_right:
        art = '<g transform="translate(%d 0) scale(-1 1)">%s</g>' % (w, art)
    return svgkit.document(w, h, art)


BUTTON_W, BUTTON_H = 360, 160

BUTTON_LOOK = {
    # top colour, bottom colour, outline, vertical offset of the face (pressed sinks)
    "normal": ("#ffe08a", "#e9a21f", "#7a4d00", 0),
    "pressed": ("#e3a92f", "#c27c0d", "#5e3a00", 6),
    "disabled": ("#d9d6cf", "#a9a59c", "#6f6c66", 0),
}


def button(state):
    """Rounded button face with a lip underneath; plain middle for a two-line label."""
    top, bottom, line, sink = BUTTON_LOOK[state]
    defs = ('<linearGradient id="face" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
            '</linearGradient>' % (top, bottom))
    lip = svgkit.mix(bottom, "#000000", 0.35)
    y = 6 + sink
    face_h = BUTTON_H - 22
    body = ('<rect x="6" y="18" width="%d" height="%d" rx="34" fill="%s" stroke="%s" '
            'stroke-width="4"/>' % (BUTTON_W - 12, face_h, lip, line) +
            '<rect x="6" y="%d" width="%d" height="%d" rx="34" fill="url(#face)" stroke="%s" '
            'stroke-width="4"/>' % (y, BUTTON_W - 12, face_h, line) +
            '<rect x="22" y="%d" width="%d" height="22" rx="11" fill="#ffffff" opacity="%.2f"/>'
            % (y + 10, BUTTON_W - 44, 0.35 if state != "disabled" else 0.2))
    return svgkit.document(BUTTON_W, BUTTON_H, body, defs)


def panel():
    """Backing of the call panels, the top panel and the message panel: dark translucent green
    with a gold edge; 9-slice friendly."""
    w, h = 400, 300
    body = ('<rect x="4" y="6" width="392" height="290" rx="30" fill="#000" opacity="0.25"/>'
            '<rect x="4" y="4" width="392" height="286" rx="30" fill="#0e3a22" opacity="0.86" '
            'stroke="#e7c45a" stroke-width="4"/>'
            '<rect x="14" y="14" width="372" height="266" rx="22" fill="none" stroke="#ffffff" '
            'stroke-width="1.5" opacity="0.18"/>')
    return svgkit.document(w, h, body)


def time_bar_back():
    w, h = 520, 32
    return svgkit.document(w, h, '<rect x="2" y="2" width="516" height="28" rx="14" fill="#0b2416" '
                                 'opacity="0.65" stroke="#e8d9a8" stroke-width="2.5"/>')


def time_bar_fill():
    """The part that shrinks (scaled along x from its left end as the time runs out)."""
    w, h = 508, 20
    defs = ('<linearGradient id="bar" x1="0" y1="0" x2="1" y2="0">'
            '<stop offset="0" stop-color="#e24a33"/><stop offset="0.35" stop-color="#f2c230"/>'
            '<stop offset="1" stop-color="#5fd16b"/></linearGradient>'
            '<linearGradient id="shine" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#fff" stop-opacity="0.55"/>'
            '<stop offset="0.5" stop-color="#fff" stop-opacity="0"/></linearGradient>')
    body = ('<rect x="0" y="0" width="%d" height="%d" rx="10" fill="url(#bar)"/>'
            '<rect x="0" y="0" width="%d" height="%d" rx="10" fill="url(#shine)"/>'
            % (w, h, w, h))
    return svgkit.document(w, h, body, defs)


def star(cx, cy, r, fill, line):
    pts = []
    for i in range(10):
        rr = r if i % 2 == 0 else r * 0.45
        a = math.pi * i / 5 - math.pi / 2
        pts.append("%.1f,%.1f" % (cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return ('<polygon points="%s" fill="%s" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
            % (" ".join(pts), fill, line))


def banner(won):
    """A ribbon banner with folded ends; its wide middle band is left plain for the game's text.
    Won: gold with stars, arched up. Lost: plain slate blue, sagging, its ends hanging lower."""
    w, h = 900, 420
    if won:
        face_top, face_bottom, line, fold = "#ffe27a", "#e8a317", "#6e4700", "#b26d06"
    else:
        face_top, face_bottom, line, fold = "#8fa3bd", "#56677f", "#27313f", "#3b4758"
    defs = ('<linearGradient id="ribbon" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
            '</linearGradient>' % (face_top, face_bottom))
    droop = 0 if won else 26
    ends = ('<path d="M 40 %d L 190 %d L 190 %d L 40 %d L 84 %d Z" fill="%s" stroke="%s" '
            'stroke-width="5" stroke-linejoin="round"/>'
            % (196 + droop, 196, 336, 336 + droop, 266 + droop, fold, line) +
            '<path d="M 860 %d L 710 %d L 710 %d L 860 %d L 816 %d Z" fill="%s" stroke="%s" '
            'stroke-width="5" stroke-linejoin="round"/>'
            % (196 + droop, 196, 336, 336 + droop, 266 + droop, fold, line))
    knots = ('<path d="M 150 300 L 190 336 L 190 300 Z M 750 300 L 710 336 L 710 300 Z" '
             'fill="%s" stroke="%s" stroke-width="4" stroke-linejoin="round"/>'
             % (svgkit.mix(fold, "#000000", 0.35), line))
    band = ('<path d="M 150 166 Q 450 %d 750 166 L 750 300 Q 450 %d 150 300 Z" '
            'fill="url(#ribbon)" stroke="%s" stroke-width="6" stroke-linejoin="round"/>'
            '<path d="M 166 184 Q 450 %d 734 184" fill="none" stroke="#ffffff" stroke-width="4" '
            'opacity="0.45"/>'
            '<path d="M 166 284 Q 450 %d 734 284" fill="none" stroke="%s" stroke-width="3" '
            'opacity="0.5"/>'
            % (136 if won else 190, 270 if won else 324, line, 154 if won else 208,
               254 if won else 308, line))
    deco = ""
    if won:
        deco = (star(450, 74, 54, "#ffd23f", "#8a5a00") + star(330, 112, 34, "#ffe27a", "#8a5a00")
                + star(570, 112, 34, "#ffe27a", "#8a5a00")
                + "".join('<circle cx="%d" cy="%d" r="%d" fill="#fff3b0" opacity="0.9"/>'
                          % (x, y, r) for x, y, r in ((230, 120, 7), (670, 120, 7), (390, 40, 5),
                                                      (510, 40, 5), (260, 370, 6),
                                                      (640, 370, 6))))
    shadow = ('<ellipse cx="450" cy="392" rx="330" ry="16" fill="#000" opacity="0.22"/>')
    return svgkit.document(w, h, shadow + ends + knots + band + deco, defs)


def matchstick():
    """One match, upright, head at the top."""
    w, h = 32, 180
    defs = ('<linearGradient id="wood" x1="0" y1="0" x2="1" y2="0">'
            '<stop offset="0" stop-color="#f3d9a4"/><stop offset="0.5" stop-color="#e2b86f"/>'
            '<stop offset="1" stop-color="#b98a45"/></linearGradient>'
            '<radialGradient id="head" cx="0.38" cy="0.35" r="0.7">'
            '<stop offset="0" stop-color="#ff6a4d"/><stop offset="1" stop-color="#a3160c"/>'
            '</radialGradient>')
    body = ('<rect x="10" y="26" width="12" height="150" rx="3" fill="url(#wood)" stroke="#7a5520" '
            'stroke-width="2"/>'
            '<ellipse cx="16" cy="24" rx="12" ry="19" fill="url(#head)" stroke="#5e0c06" '
            'stroke-width="2"/>')
    return svgkit.document(w, h, body, defs)


def board_square():
    """The square frame that the score keeper's matches are laid in (five points a square)."""
    w = h = 240
    body = ('<rect x="10" y="10" width="220" height="220" rx="18" fill="#000" opacity="0.12"/>'
            '<rect x="10" y="10" width="220" height="220" rx="18" fill="none" stroke="#f3ead2" '
            'stroke-width="6" opacity="0.9"/>'
            '<rect x="22" y="22" width="196" height="196" rx="10" fill="none" stroke="#f3ead2" '
            'stroke-width="2" stroke-dasharray="8 8" opacity="0.55"/>')
    return svgkit.document(w, h, body)


PICTURES = [
    # name, drawing, width, height, lossy palette allowed
    ("felt", felt, SCREEN_W, SCREEN_H, True),
    ("cover", lambda: plain("#0c120f"), SCREEN_W, SCREEN_H, False),
    ("end_grey", lambda: plain("#26292b"), SCREEN_W, SCREEN_H, False),
    ("end_won", lambda: banner(True), 900, 420, False),
    ("end_lost", lambda: banner(False), 900, 420, False),
    ("deck_pile", deck_pile, 256, 384, False),
    ("bubble_left", lambda: bubble(False), 320, 200, False),
    ("bubble_right", lambda: bubble(True), 320, 200, False),
    ("button_normal", lambda: button("normal"), BUTTON_W, BUTTON_H, False),
    ("button_pressed", lambda: button("pressed"), BUTTON_W, BUTTON_H, False),
    ("button_disabled", lambda: button("disabled"), BUTTON_W, BUTTON_H, False),
    ("panel", panel, 400, 300, False),
    ("time_bar_back", time_bar_back, 520, 32, False),
    ("time_bar_fill", time_bar_fill, 508, 20, False),
    ("matchstick", matchstick, 32, 180, False),
    ("board_square", board_square, 240, 240, False),
]


def generate():
    svgkit.require_tools("rsvg-convert")
    os.makedirs(TABLE_DIR, exist_ok=True)
    for name, draw, w, h, lossy in PICTURES:
        out = os.path.join(TABLE_DIR, name + ".png")
        svgkit.render(draw(), out, w, h, optimise=False)
        svgkit.optimise_png(out, lossy=lossy)


if __name__ == "__main__":
    generate()
