"""The 40 faces of the Spanish deck and the card back (assets/cards/*.png, 240 x 360).

Style: a cream card with a thin frame in the suit's colour, broken by the classic gaps that tell
the suit at a glance (oro none, copa one, espada two, basto three); the number and a small suit
in the top-left and bottom-right corners; the pips in the middle. The figures (10 sota,
11 caballo, 12 rey) are simple stylised busts that hold their suit, with the figure's name on a
ribbon.
"""

import math
import os

import svgkit

W, H = 240, 360
RADIUS = 16
CARDS_DIR = os.path.join(svgkit.ASSETS, "cards")

SUITS = ["copa", "basto", "oro", "espada"]
NUMBERS = [1, 2, 3, 4, 5, 6, 7, 10, 11, 12]

# Main colour of each suit, used for the frame, the corner numbers and the figures' clothes.
INK = {"oro": "#a36a00", "copa": "#b3151d", "espada": "#1b4c9c", "basto": "#2d7a2a"}
# Light tint behind the figures.
TINT = {"oro": "#fbefc4", "copa": "#f9dcd6", "espada": "#dbe6f7", "basto": "#dcefd5"}
# Gaps in the frame's top and bottom edges.
GAPS = {"oro": 0, "copa": 1, "espada": 2, "basto": 3}

PAPER_EDGE = "#bfb49a"
GOLD = "#f2b92b"
GOLD_DARK = "#7a5200"
SKIN = "#f4cfa6"
SKIN_LINE = "#8a5a3a"

FONT = "DejaVu Serif"


# ---------------------------------------------------------------------------------------------
# Suit symbols, each drawn in a box about 100 units tall centred on (0, 0).

def oro_symbol():
    rays = []
    for i in range(16):
        r = 27 if i % 2 == 0 else 13
        a = math.pi * i / 8 - math.pi / 2
        rays.append("%.2f,%.2f" % (r * math.cos(a), r * math.sin(a)))
    return (
        '<circle r="46" fill="#f6c431" stroke="%s" stroke-width="4"/>'
        '<circle r="37" fill="#ffd956" stroke="#c08a12" stroke-width="3"/>'
        '<polygon points="%s" fill="#e59d14" stroke="%s" stroke-width="2" stroke-linejoin="round"/>'
        '<circle r="9" fill="#fff1a8" stroke="%s" stroke-width="2"/>'
        '<path d="M -30 -20 A 36 36 0 0 1 -6 -35" fill="none" stroke="#fff7cf" stroke-width="5" '
        'stroke-linecap="round" opacity="0.8"/>'
        % (GOLD_DARK, " ".join(rays), GOLD_DARK, GOLD_DARK))


def copa_symbol():
    line = "#5e0b10"
    return (
        # foot
        '<path d="M -27 48 C -26 36 -12 30 0 29 C 12 30 26 36 27 48 Z" fill="%s" stroke="%s" '
        'stroke-width="3.5" stroke-linejoin="round"/>'
        # stem and knob
        '<rect x="-6" y="6" width="12" height="25" fill="%s" stroke="%s" stroke-width="3"/>'
        '<ellipse cx="0" cy="17" rx="12" ry="5.5" fill="%s" stroke="%s" stroke-width="3"/>'
        # bowl
        '<path d="M -35 -38 L 35 -38 C 35 -8 20 7 0 8 C -20 7 -35 -8 -35 -38 Z" fill="#d02a31" '
        'stroke="%s" stroke-width="3.5" stroke-linejoin="round"/>'
        # gold band and highlight
        '<path d="M -33 -22 C -15 -16 15 -16 33 -22" fill="none" stroke="%s" stroke-width="5"/>'
        '<path d="M -24 -30 C -24 -14 -16 -4 -8 0" fill="none" stroke="#ffb3a8" stroke-width="4" '
        'stroke-linecap="round" opacity="0.9"/>'
        # rim
        '<ellipse cx="0" cy="-39" rx="36" ry="8" fill="%s" stroke="%s" stroke-width="3.5"/>'
        '<ellipse cx="0" cy="-39" rx="27" ry="4" fill="#8f1419"/>'
        % (GOLD, line, GOLD, line, GOLD, line, line, GOLD, GOLD, line))


def espada_symbol():
    line = "#143a7a"
    return (
        # blade
        '<path d="M 0 -52 L 9 -38 L 8 20 L -8 20 L -9 -38 Z" fill="#e6eef8" stroke="%s" '
        'stroke-width="3" stroke-linejoin="round"/>'
        '<path d="M 0 -44 L 0 17" stroke="#8fa9d3" stroke-width="2.5"/>'
        # guard with curled ends
        '<path d="M -27 18 C -20 27 20 27 27 18 L 28 26 C 20 34 -20 34 -28 26 Z" fill="%s" '
        'stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
        '<circle cx="-28" cy="21" r="5" fill="%s" stroke="%s" stroke-width="2.5"/>'
        '<circle cx="28" cy="21" r="5" fill="%s" stroke="%s" stroke-width="2.5"/>'
        # grip and pommel
        '<rect x="-5.5" y="30" width="11" height="14" rx="2" fill="#2f63b8" stroke="%s" '
        'stroke-width="2.5"/>'
        '<path d="M -5 34 L 5 38 M -5 39 L 5 43" stroke="#9cb9e6" stroke-width="1.5"/>'
        '<circle cx="0" cy="48" r="6.5" fill="%s" stroke="%s" stroke-width="2.5"/>'
        % (line, GOLD, GOLD_DARK, GOLD, GOLD_DARK, GOLD, GOLD_DARK, line, GOLD, GOLD_DARK))


def basto_symbol():
    wood, wood_light, line = "#a5652a", "#d39a5c", "#4f2c0e"
    leaf, leaf_line = "#49a641", "#1d5a1a"
    return (
        # leaves sprouting from the stubs
        '<path d="M -17 -14 C -34 -24 -40 -14 -38 -6 C -30 -4 -22 -8 -17 -14 Z" fill="%s" '
        'stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
        '<path d="M 15 6 C 32 -2 38 8 36 16 C 28 18 20 14 15 6 Z" fill="%s" stroke="%s" '
        'stroke-width="2.5" stroke-linejoin="round"/>'
        # the club: a knobbly head tapering to a rounded handle
        '<path d="M -15 -40 C -17 -51 -4 -54 2 -53 C 12 -53 19 -46 16 -36 C 15 -28 13 -22 13 -14 '
        'C 12 0 10 20 9 38 C 9 47 -7 48 -8 40 C -9 20 -11 0 -12 -14 C -13 -22 -15 -30 -15 -40 Z" '
        'fill="%s" stroke="%s" stroke-width="3.5" stroke-linejoin="round"/>'
        # stubs of cut branches
        '<path d="M -12 -10 L -20 -17 L -16 -21 L -12 -17" fill="%s" stroke="%s" '
        'stroke-width="2.5" stroke-linejoin="round"/>'
        '<path d="M 11 10 L 19 3 L 22 8 L 11 16" fill="%s" stroke="%s" stroke-width="2.5" '
        'stroke-linejoin="round"/>'
        # grain and highlight
        '<path d="M -6 -44 C -7 -20 -4 10 -2 36" fill="none" stroke="%s" stroke-width="4" '
        'stroke-linecap="round" opacity="0.9"/>'
        '<path d="M 6 -30 C 5 -20 6 -10 5 0" fill="none" stroke="%s" stroke-width="2" '
        'stroke-linecap="round" opacity="0.6"/>'
        '<ellipse cx="1" cy="-44" rx="7" ry="4" fill="none" stroke="%s" stroke-width="2" '
        'opacity="0.7"/>'
        % (leaf, leaf_line, leaf, leaf_line, wood, line, wood, line, wood, line, wood_light,
           line, line))


SYMBOL = {"oro": oro_symbol, "copa": copa_symbol, "espada": espada_symbol, "basto": basto_symbol}
# Coins read bigger than the tall symbols at the same box size.
SYMBOL_SCALE = {"oro": 0.78, "copa": 0.95, "espada": 1.0, "basto": 1.0}


def symbol(suit, cx, cy, size, rotate=0.0):
    """The suit symbol centred on (cx, cy), about `size` pixels tall."""
    s = size / 100.0 * SYMBOL_SCALE[suit]
    return '<g transform="translate(%.2f %.2f) rotate(%.1f) scale(%.4f)">%s</g>' % (
        cx, cy, rotate, s, SYMBOL[suit]())


# ---------------------------------------------------------------------------------------------
# Card parts.

PAPER_GRADIENT = ('<linearGradient id="paper" gradientUnits="userSpaceOnUse" '
                  'x1="0" y1="0" x2="72" y2="360">'
                  '<stop offset="0" stop-color="#fffdf7"/><stop offset="1" stop-color="#f8efdc"/>'
                  '</linearGradient>')


def card_outline(fill="url(#paper)"):
    return ('<rect x="1" y="1" width="%d" height="%d" rx="%d" ry="%d" fill="%s" stroke="%s" '
            'stroke-width="2"/>' % (W - 2, H - 2, RADIUS - 1, RADIUS - 1, fill, PAPER_EDGE))


def frame(suit):
    """The inner frame line in the suit colour, with the suit's gaps in the top and bottom."""
    x0, y0, x1, y1, r = 8, 8, W - 8, H - 8, 10
    ink = INK[suit]
    parts = ['<rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="none" stroke="%s" '
             'stroke-width="2.5"/>' % (x0, y0, x1 - x0, y1 - y0, r, ink)]
    n = GAPS[suit]
    if n:
        gap, step = 12, 22
        start = W / 2 - step * (n - 1) / 2
        for i in range(n):
            gx = start + step * i - gap / 2
            for gy in (y0, y1):
                parts.append('<rect x="%.1f" y="%d" width="%d" height="6" fill="%s"/>'
                             % (gx, gy - 3, gap, "url(#paper)"))
    return "".join(parts)


def corner_index(suit, number):
    """Number and small suit, top-left; the same turned half round, bottom-right."""
    ink = INK[suit]
    text = str(number)
    size = 46 if number < 10 else 40
    squeeze = "" if number < 10 else ' textLength="38" lengthAdjust="spacingAndGlyphs"'
    one = ('<text x="31" y="56" font-family="%s" font-weight="bold" font-size="%d" fill="%s" '
           'text-anchor="middle"%s>%s</text>%s'
           % (FONT, size, ink, squeeze, text, symbol(suit, 31, 85, 34 if suit in ("oro", "copa") else 40)))
    return '<g>%s</g><g transform="rotate(180 %d %d)">%s</g>' % (one, W / 2, H / 2, one)


# Pip places (x, y) for the number cards; the middle column is at x = 120.
L, R, C = 86, 154, 120
PIPS = {
    2: [(C, 108), (C, 252)],
    3: [(C, 90), (C, 180), (C, 270)],
    4: [(L, 112), (R, 112), (L, 248), (R, 248)],
    5: [(L, 100), (R, 100), (C, 180), (L, 260), (R, 260)],
    6: [(L, 92), (R, 92), (L, 180), (R, 180), (L, 268), (R, 268)],
    7: [(L, 84), (R, 84), (C - 52, 180), (C, 180), (C + 52, 180), (L, 276), (R, 276)],
}
PIP_SIZE = {2: 92, 3: 72, 4: 88, 5: 78, 6: 72, 7: 62}


def pips(suit, number):
    size = PIP_SIZE[number]
    out = []
    tall = suit in ("espada", "basto")
    for (x, y) in PIPS[number]:
        # The swords and clubs lean towards the middle, as on a Spanish deck.
        tilt = 0.0
        if tall and x != C:
            tilt = 10.0 if x < C else -10.0
        # The lower half is drawn upside down, so the card reads the same both ways.
        upside = y > H / 2 + 1 and suit != "oro"
        out.append(symbol(suit, x, y, size, (180.0 - tilt) if upside else tilt))
    return "".join(out)


def ace(suit):
    """A single large emblem on a pale halo; the two strong aces get a gold laurel ring."""
    ink = INK[suit]
    halo = ('<circle cx="120" cy="180" r="78" fill="%s"/>'
            '<circle cx="120" cy="180" r="78" fill="none" stroke="%s" stroke-width="1.5" '
            'stroke-dasharray="3 5" opacity="0.7"/>' % (TINT[suit], ink))
    extra = ""
    if suit in ("espada", "basto"):
        leaves = []
        for i in range(18):
            a = 2 * math.pi * i / 18
            x, y = 120 + 90 * math.cos(a), 180 + 90 * math.sin(a)
            leaves.append('<ellipse cx="%.1f" cy="%.1f" rx="8" ry="3.5" fill="%s" stroke="%s" '
                          'stroke-width="1" transform="rotate(%.1f %.1f %.1f)"/>'
                          % (x, y, GOLD, GOLD_DARK, math.degrees(a) + 90, x, y))
        extra = "".join(leaves)
    return halo + extra + symbol(suit, 120, 180, 150 if suit != "oro" else 170)


# ---------------------------------------------------------------------------------------------
# Figures: a bust in a tinted panel, holding the suit, with its name on a ribbon.

FIGURE_NAME = {10: "SOTA", 11: "CABALLO", 12: "REY"}


def face(cx, cy, beard=False):
    parts = ['<circle cx="%d" cy="%d" r="25" fill="%s" stroke="%s" stroke-width="2.5"/>'
             % (cx, cy, SKIN, SKIN_LINE),
             '<circle cx="%d" cy="%d" r="3" fill="#2b1a10"/>' % (cx - 9, cy - 2),
             '<circle cx="%d" cy="%d" r="3" fill="#2b1a10"/>' % (cx + 9, cy - 2),
             '<circle cx="%d" cy="%d" r="4" fill="#f29a8a" opacity="0.6"/>' % (cx - 15, cy + 7),
             '<circle cx="%d" cy="%d" r="4" fill="#f29a8a" opacity="0.6"/>' % (cx + 15, cy + 7)]
    if beard:
        parts.append('<path d="M %d %d C %d %d %d %d %d %d C %d %d %d %d %d %d Z" fill="#eee7da" '
                     'stroke="#8c8372" stroke-width="2"/>'
                     % (cx - 23, cy + 6, cx - 20, cy + 36, cx + 20, cy + 36, cx + 23, cy + 6,
                        cx + 12, cy + 16, cx - 12, cy + 16, cx - 23, cy + 6))
        parts.append('<path d="M %d %d C %d %d %d %d %d %d" fill="none" stroke="#8c8372" '
                     'stroke-width="2.5" stroke-linecap="round"/>'
                     % (cx - 9, cy + 10, cx - 4, cy + 6, cx + 4, cy + 6, cx + 9, cy + 10))
    else:
        parts.append('<path d="M %d %d C %d %d %d %d %d %d" fill="none" stroke="%s" '
                     'stroke-width="2.5" stroke-linecap="round"/>'
                     % (cx - 8, cy + 9, cx - 4, cy + 14, cx + 4, cy + 14, cx + 8, cy + 9,
                        SKIN_LINE))
    return "".join(parts)


def robe(suit, trim):
    ink = INK[suit]
    dark = svgkit.mix(ink, "#000000", 0.35)
    return ('<path d="M 70 292 C 70 232 84 204 120 200 C 156 204 170 232 170 292 Z" fill="%s" '
            'stroke="%s" stroke-width="2.5"/>'
            '<path d="M 98 203 L 120 236 L 142 203" fill="none" stroke="%s" stroke-width="6" '
            'stroke-linejoin="round"/>'
            '<path d="M 120 236 L 120 292" stroke="%s" stroke-width="4"/>'
            % (ink, dark, trim, trim))


def held_symbol(suit):
    """The suit held up at the figure's side, with a hand."""
    hand = '<circle cx="%d" cy="%d" r="8" fill="%s" stroke="%s" stroke-width="2"/>'
    if suit == "oro":
        return symbol(suit, 158, 234, 70) + hand % (158, 266, SKIN, SKIN_LINE)
    if suit == "copa":
        return symbol(suit, 158, 228, 66) + hand % (158, 254, SKIN, SKIN_LINE)
    # sword or club held upright, hand round the grip
    return symbol(suit, 154, 222, 84, 6) + hand % (151, 256, SKIN, SKIN_LINE)


def sota(suit):
    ink = INK[suit]
    hair = "#6b3e1e"
    return (robe(suit, GOLD) +
            '<path d="M 93 156 C 90 126 104 114 120 114 C 136 114 150 126 147 156 L 145 170 '
            'L 95 170 Z" fill="%s"/>' % hair +
            face(120, 150) +
            # beret with a feather
            '<path d="M 88 134 C 92 112 148 108 154 128 C 140 136 102 138 88 134 Z" fill="%s" '
            'stroke="%s" stroke-width="2.5"/>' % (ink, svgkit.mix(ink, "#000000", 0.35)) +
            '<path d="M 140 122 C 156 104 170 100 176 96 C 170 110 158 120 146 128 Z" '
            'fill="#fdfdfd" stroke="#777" stroke-width="1.5"/>' +
            held_symbol(suit))


def rey(suit):
    ink = INK[suit]
    cape = ('<path d="M 66 292 C 66 236 80 206 120 202 C 160 206 174 236 174 292 Z" '
            'fill="%s" stroke="%s" stroke-width="2.5"/>'
            % (svgkit.mix(ink, "#000000", 0.2), svgkit.mix(ink, "#000000", 0.45)))
    ermine = ('<path d="M 92 206 C 100 222 140 222 148 206 L 152 214 C 140 234 100 234 88 214 Z" '
              'fill="#fbfbf7" stroke="#999" stroke-width="1.5"/>'
              + "".join('<path d="M %d 218 l 0 6" stroke="#222" stroke-width="2.5"/>' % x
                        for x in (100, 112, 124, 136)))
    crown = ('<path d="M 94 132 L 92 102 L 106 116 L 120 96 L 134 116 L 148 102 L 146 132 Z" '
             'fill="%s" stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
             '<rect x="94" y="126" width="52" height="8" fill="%s" stroke="%s" stroke-width="2"/>'
             '<circle cx="120" cy="118" r="4" fill="%s" stroke="%s" stroke-width="1.5"/>'
             % (GOLD, GOLD_DARK, "#ffd45c", GOLD_DARK, ink, "#222"))
    hair = '<path d="M 95 140 C 92 166 96 176 100 176 L 140 176 C 144 176 148 166 145 140 Z" fill="#d9d3c7"/>'
    return cape + robe(suit, GOLD) + ermine + hair + face(120, 152, beard=True) + crown + \
        held_symbol(suit)


def caballo(suit):
    """A horse's head and neck in a bridle of the suit colour, with a saddle cloth."""
    ink = INK[suit]
    coat, coat_line, mane = "#c98a4f", "#5c3412", "#4a2a12"
    head = (
        # neck and chest into the saddle cloth
        '<path d="M 112 168 C 122 196 130 232 118 292 L 176 292 C 178 250 168 196 158 150 Z" '
        'fill="%s" stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
        # head
        '<path d="M 140 104 L 146 86 L 152 104 C 164 116 168 134 160 156 C 150 176 130 172 118 '
        '176 C 104 182 84 190 74 176 C 66 166 72 156 84 150 C 100 142 114 126 124 112 C 128 106 '
        '134 104 140 104 Z" fill="%s" stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
        # mane
        '<path d="M 152 104 C 166 112 176 130 174 150 C 176 176 174 200 176 230 C 168 214 164 196 '
        '160 176 C 168 156 166 126 152 104 Z" fill="%s"/>'
        # ear
        '<path d="M 132 108 L 134 88 L 142 104 Z" fill="%s" stroke="%s" stroke-width="2"/>'
        # eye, nostril, mouth
        '<ellipse cx="130" cy="128" rx="5" ry="4" fill="#1e120a"/>'
        '<circle cx="131" cy="127" r="1.5" fill="#fff"/>'
        '<ellipse cx="82" cy="168" rx="3.5" ry="2.5" fill="#3a2210"/>'
        '<path d="M 76 180 C 84 184 94 182 100 178" fill="none" stroke="%s" stroke-width="2"/>'
        # blaze
        '<path d="M 124 118 C 112 132 98 146 88 156 C 96 156 110 146 128 124 Z" fill="#f7efe2" '
        'opacity="0.9"/>'
        # bridle
        '<path d="M 150 118 L 96 166 M 138 112 C 140 138 146 150 150 160 M 96 150 C 100 160 104 '
        '170 106 180" fill="none" stroke="%s" stroke-width="5" stroke-linecap="round"/>'
        '<circle cx="142" cy="140" r="4.5" fill="%s" stroke="%s" stroke-width="1.5"/>'
        % (coat, coat_line, coat, coat_line, mane, coat, coat_line, coat_line, ink, GOLD,
           GOLD_DARK))
    cloth = ('<path d="M 66 292 L 66 246 C 90 236 150 236 176 246 L 176 292 Z" fill="%s" '
             'stroke="%s" stroke-width="2.5"/>'
             '<path d="M 66 252 C 90 242 150 242 176 252" fill="none" stroke="%s" '
             'stroke-width="5"/>'
             % (ink, svgkit.mix(ink, "#000000", 0.35), GOLD))
    # The suit is worn on the saddle cloth; a sword or a club lies across it.
    if suit in ("oro", "copa"):
        emblem = symbol(suit, 120, 268, 36)
    else:
        emblem = symbol(suit, 120, 268, 50, 90)
    return head + cloth + emblem


def figure(suit, number):
    ink = INK[suit]
    panel = ('<rect x="58" y="40" width="124" height="276" rx="10" fill="%s" stroke="%s" '
             'stroke-width="2"/>' % (TINT[suit], ink))
    clip = ('<clipPath id="panel"><rect x="59" y="41" width="122" height="274" rx="9"/></clipPath>')
    art = {10: sota, 11: caballo, 12: rey}[number](suit)
    name = FIGURE_NAME[number]
    # Long names get a smaller, tighter type so they stay between the ribbon's notches.
    size, spacing = (17, 2) if len(name) <= 4 else (14, 1)
    ribbon = ('<path d="M 58 288 L 182 288 L 176 302 L 182 316 L 58 316 L 64 302 Z" fill="%s" '
              'stroke="%s" stroke-width="2"/>'
              '<text x="120" y="308.5" font-family="%s" font-weight="bold" font-size="%d" '
              'fill="#fffaf0" text-anchor="middle" letter-spacing="%d">%s</text>'
              % (ink, svgkit.mix(ink, "#000000", 0.4), FONT, size, spacing, name))
    # A soft light behind the head.
    watermark = ('<radialGradient id="spot" gradientUnits="userSpaceOnUse" cx="120" cy="140" '
                 'r="110"><stop offset="0" stop-color="#ffffff" stop-opacity="0.85"/>'
                 '<stop offset="1" stop-color="#ffffff" stop-opacity="0"/></radialGradient>'
                 '<rect x="58" y="40" width="124" height="276" fill="url(#spot)"/>')
    # The bust is drawn for a wider panel and shrunk into this one, standing on the ribbon.
    art = '<g transform="translate(120 292) scale(0.94) translate(-120 -292)">%s</g>' % art
    return clip, (panel + '<g clip-path="url(#panel)">%s%s</g>' % (watermark, art) + ribbon)


def face_svg(suit, number):
    defs = ""
    if number == 1:
        middle = ace(suit)
    elif number <= 7:
        middle = pips(suit, number)
    else:
        defs, middle = figure(suit, number)
    body = card_outline() + frame(suit) + middle + corner_index(suit, number)
    return svgkit.document(W, H, body, PAPER_GRADIENT + defs)


# ---------------------------------------------------------------------------------------------
# The back: a deep red lattice in a white margin, with a medallion of the four suits.

def back_group():
    red, red_dark = "#9d1c25", "#6a0f16"
    lattice = ('<pattern id="lattice" width="24" height="24" patternUnits="userSpaceOnUse" '
               'patternTransform="rotate(45)">'
               '<rect width="24" height="24" fill="%s"/>'
               '<path d="M 0 0 L 24 0 M 0 0 L 0 24" stroke="#c7434b" stroke-width="2"/>'
               '<circle cx="12" cy="12" r="2.2" fill="%s"/>'
               '</pattern>' % (red, GOLD))
    body = (
        card_outline("#fdfbf6") +
        '<rect x="10" y="10" width="220" height="340" rx="10" fill="url(#lattice)" '
        'stroke="%s" stroke-width="2"/>' % red_dark +
        '<rect x="18" y="18" width="204" height="324" rx="7" fill="none" stroke="%s" '
        'stroke-width="2.5"/>' % GOLD +
        '<ellipse cx="120" cy="180" rx="66" ry="88" fill="#fdf6e3" stroke="%s" '
        'stroke-width="4"/>' % GOLD +
        '<ellipse cx="120" cy="180" rx="58" ry="80" fill="none" stroke="%s" '
        'stroke-width="1.5"/>' % red_dark +
        symbol("espada", 120, 132, 48) + symbol("copa", 80, 180, 44) +
        symbol("oro", 160, 180, 48) + symbol("basto", 120, 228, 48))
    return lattice, body


def back_svg():
    defs, body = back_group()
    return svgkit.document(W, H, body, defs)


def card_names():
    return ["%d_%s" % (n, s) for s in SUITS for n in NUMBERS]


def generate():
    svgkit.require_tools("rsvg-convert")
    os.makedirs(CARDS_DIR, exist_ok=True)
    for s in SUITS:
        for n in NUMBERS:
            svgkit.render(face_svg(s, n), os.path.join(CARDS_DIR, "%d_%s.png" % (n, s)), W, H)
    svgkit.render(back_svg(), os.path.join(CARDS_DIR, "back.png"), W, H)


if __name__ == "__main__":
    generate()
