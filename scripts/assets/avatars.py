"""Avatar portraits (assets/avatars/avatar_<i>.png, 256 x 256) and their grey versions
(avatar_<i>_gris.png), plus avatars.json listing both in the same order.

Six friendly stylised faces for the player to choose from, and the computer opponent's robot,
which must stay the last one (the bot takes the last index). The grey versions are drawn from
the same shapes with every colour turned into its luminance grey, so the two line up exactly.
"""

import json
import os

import svgkit

SIZE = 256
AVATARS_DIR = os.path.join(svgkit.ASSETS, "avatars")

SKIN_LIGHT, SKIN_MID, SKIN_DARK = "#f6d2b0", "#dca47a", "#9a6440"
LINE = "#3b2418"


def eyes(c, y=128, dx=22, glasses=False):
    parts = []
    for x in (128 - dx, 128 + dx):
        parts.append('<ellipse cx="%d" cy="%d" rx="8" ry="9" fill="%s"/>' % (x, y, c("#ffffff")))
        parts.append('<circle cx="%d" cy="%d" r="5" fill="%s"/>' % (x + 1, y + 1, c("#2a1a12")))
        parts.append('<circle cx="%d" cy="%d" r="1.8" fill="%s"/>' % (x + 3, y - 1, c("#ffffff")))
    if glasses:
        for x in (128 - dx, 128 + dx):
            parts.append('<circle cx="%d" cy="%d" r="15" fill="none" stroke="%s" '
                         'stroke-width="4"/>' % (x, y, c("#2f2f38")))
        parts.append('<path d="M %d %d L %d %d" stroke="%s" stroke-width="4"/>'
                     % (128 - dx + 15, y, 128 + dx - 15, y, c("#2f2f38")))
    return "".join(parts)


def brows(c, colour, y=108, dx=22, lift=0):
    return "".join('<path d="M %d %d Q %d %d %d %d" fill="none" stroke="%s" stroke-width="5" '
                   'stroke-linecap="round"/>'
                   % (x - 11, y + 2, x, y - 5 - lift, x + 11, y + 2, c(colour))
                   for x in (128 - dx, 128 + dx))


def mouth(c, y=166, wide=18, open_=True):
    if open_:
        return ('<path d="M %d %d Q 128 %d %d %d Z" fill="%s" stroke="%s" stroke-width="3" '
                'stroke-linejoin="round"/>'
                '<path d="M %d %d Q 128 %d %d %d" fill="%s"/>'
                % (128 - wide, y, y + 24, 128 + wide, y, c("#8c2a2a"), c(LINE),
                   128 - wide + 8, y + 10, y + 20, 128 + wide - 8, y + 10, c("#e87b7b")))
    return ('<path d="M %d %d Q 128 %d %d %d" fill="none" stroke="%s" stroke-width="4.5" '
            'stroke-linecap="round"/>' % (128 - wide, y, y + 16, 128 + wide, y, c(LINE)))


def cheeks(c):
    return "".join('<circle cx="%d" cy="150" r="9" fill="%s" opacity="0.45"/>' % (x, c("#f07f7f"))
                   for x in (92, 164))


def head(c, skin, jaw=1.0):
    line = svgkit.mix(skin, "#000000", 0.45)
    return ('<ellipse cx="82" cy="136" rx="11" ry="15" fill="%s" stroke="%s" stroke-width="3"/>'
            '<ellipse cx="174" cy="136" rx="11" ry="15" fill="%s" stroke="%s" stroke-width="3"/>'
            '<rect x="112" y="170" width="32" height="40" fill="%s"/>'
            '<ellipse cx="128" cy="132" rx="%d" ry="54" fill="%s" stroke="%s" stroke-width="3"/>'
            '<path d="M 124 138 Q 128 150 134 146" fill="none" stroke="%s" stroke-width="3" '
            'stroke-linecap="round"/>'
            % (c(skin), c(line), c(skin), c(line), c(svgkit.mix(skin, "#000000", 0.15)),
               int(46 * jaw), c(skin), c(line), c(line)))


def shoulders(c, shirt, collar=None):
    out = ('<path d="M 28 256 C 30 212 70 196 128 196 C 186 196 226 212 228 256 Z" fill="%s" '
           'stroke="%s" stroke-width="3"/>' % (c(shirt), c(svgkit.mix(shirt, "#000000", 0.4))))
    if collar:
        out += ('<path d="M 104 198 L 128 226 L 152 198" fill="none" stroke="%s" '
                'stroke-width="8" stroke-linejoin="round"/>' % c(collar))
    return out


# Each portrait: (background, body drawing function).

def gaucho(c):
    # black hair, moustache, a beret
    hair = "#2b211c"
    return (shoulders(c, "#e8e2d0", "#b52a2a") +
            '<path d="M 100 200 C 110 214 146 214 156 200 L 150 222 C 138 230 118 230 106 222 Z" '
            'fill="%s"/>' % c("#b52a2a") +
            head(c, SKIN_MID) +
            '<path d="M 82 120 C 80 92 100 76 128 76 C 156 76 176 92 174 120 C 168 104 150 96 128 '
            '96 C 106 96 88 104 82 120 Z" fill="%s"/>' % c(hair) +
            '<ellipse cx="128" cy="82" rx="56" ry="16" fill="%s" stroke="%s" stroke-width="3"/>'
            % (c("#1f2a44"), c("#0d1322")) +
            '<circle cx="128" cy="66" r="5" fill="%s"/>' % c("#1f2a44") +
            eyes(c) + brows(c, hair) +
            '<path d="M 104 156 C 112 148 124 150 128 154 C 132 150 144 148 152 156 C 144 160 134 '
            '160 128 157 C 122 160 112 160 104 156 Z" fill="%s"/>' % c(hair) +
            mouth(c, 166, 14, open_=False))


def flor(c):
    # long brown hair with a flower
    hair = "#7a4422"
    return ('<path d="M 66 140 C 60 70 100 64 128 64 C 156 64 196 70 190 140 L 196 230 L 60 230 Z" '
            'fill="%s"/>' % c(hair) +
            shoulders(c, "#2f8f83", "#f2e7c9") +
            head(c, SKIN_LIGHT, 0.96) +
            '<path d="M 78 126 C 76 84 104 70 130 72 C 160 74 180 92 178 126 C 164 104 144 94 '
            '126 92 C 108 98 92 108 78 126 Z" fill="%s"/>' % c(hair) +
            "".join('<circle cx="%d" cy="%d" r="9" fill="%s" stroke="%s" stroke-width="2"/>'
                    % (166 + dx, 88 + dy, c("#f27da0"), c("#b03a60"))
                    for dx, dy in ((0, -9), (9, 0), (0, 9), (-9, 0))) +
            '<circle cx="166" cy="88" r="6" fill="%s"/>' % c("#ffd34d") +
            eyes(c) + brows(c, hair, lift=2) + cheeks(c) + mouth(c, 162, 18))


def abuelo(c):
    # bald, white beard, glasses
    white = "#f1efe8"
    return (shoulders(c, "#6b4fa0", "#f1efe8") +
            head(c, SKIN_LIGHT) +
            '<path d="M 82 132 C 80 112 84 100 90 96 L 92 128 Z M 174 132 C 176 112 172 100 166 '
            '96 L 164 128 Z" fill="%s"/>' % c("#d8d6cf") +
            '<path d="M 84 140 C 86 200 110 214 128 214 C 146 214 170 200 172 140 C 160 160 150 '
            '164 128 164 C 106 164 96 160 84 140 Z" fill="%s" stroke="%s" stroke-width="3"/>'
            % (c(white), c("#a9a59a")) +
            eyes(c, glasses=True) + brows(c, "#c9c6bd") +
            '<path d="M 110 172 Q 128 186 146 172" fill="none" stroke="%s" stroke-width="4" '
            'stroke-linecap="round"/>' % c("#8a5050") +
            '<path d="M 106 156 C 116 150 124 152 128 156 C 132 152 140 150 150 156 C 140 164 '
            '116 164 106 156 Z" fill="%s" stroke="%s" stroke-width="2"/>' % (c(white), c("#a9a59a")))


def pelirroja(c):
    # red curls in a high ponytail, freckles
    hair = "#c4501e"
    curls = "".join('<circle cx="%d" cy="%d" r="%d" fill="%s"/>' % (x, y, r, c(hair))
                    for x, y, r in ((84, 100, 20), (100, 80, 22), (128, 72, 24), (156, 80, 22),
                                    (172, 100, 20), (180, 124, 14), (76, 124, 14)))
    return (shoulders(c, "#f2c230", "#ffffff") +
            '<path d="M 176 76 C 214 70 224 120 206 150 C 200 126 192 104 172 96 Z" fill="%s"/>'
            % c(hair) +
            head(c, SKIN_LIGHT, 0.95) + curls +
            '<circle cx="176" cy="82" r="7" fill="%s"/>' % c("#3f88d8") +
            eyes(c, 132) + brows(c, "#9c3a12", 112, lift=3) +
            "".join('<circle cx="%d" cy="%d" r="2" fill="%s"/>' % (x, y, c("#c9733f"))
                    for x, y in ((98, 150), (106, 156), (92, 158), (158, 150), (150, 156),
                                 (164, 158))) +
            mouth(c, 166, 16))


def gorra(c):
    # a cap and stubble
    return (shoulders(c, "#3d6fc2", "#1f3f7a") +
            head(c, SKIN_DARK) +
            '<path d="M 90 184 C 104 200 152 200 166 184 C 164 170 150 164 128 164 C 106 164 92 '
            '170 90 184 Z" fill="%s" opacity="0.35"/>' % c("#2a1a12") +
            '<path d="M 78 110 C 76 76 100 62 128 62 C 156 62 180 76 178 110 Z" fill="%s" '
            'stroke="%s" stroke-width="3"/>' % (c("#e2502a"), c("#8a2a12")) +
            '<path d="M 126 104 C 150 100 190 102 206 112 C 196 120 160 118 126 114 Z" fill="%s" '
            'stroke="%s" stroke-width="3"/>' % (c("#c23c1a"), c("#8a2a12")) +
            '<circle cx="128" cy="64" r="5" fill="%s"/>' % c("#8a2a12") +
            eyes(c, 132) + brows(c, "#1c120c", 116) + mouth(c, 166, 20))


def rodete(c):
    # black hair in a bun, earrings
    hair = "#1d1a22"
    return (shoulders(c, "#c43c6a", "#f6d36b") +
            '<circle cx="128" cy="64" r="26" fill="%s"/>' % c(hair) +
            head(c, SKIN_MID, 0.95) +
            '<path d="M 80 130 C 74 92 100 76 128 76 C 156 76 182 92 176 130 C 170 104 150 96 128 '
            '100 C 106 96 86 104 80 130 Z" fill="%s"/>' % c(hair) +
            '<circle cx="82" cy="160" r="6" fill="%s" stroke="%s" stroke-width="2"/>'
            '<circle cx="174" cy="160" r="6" fill="%s" stroke="%s" stroke-width="2"/>'
            % (c("#f6c431"), c("#8a6208"), c("#f6c431"), c("#8a6208")) +
            eyes(c) + brows(c, hair, lift=2) + cheeks(c) +
            '<path d="M 112 164 Q 128 178 144 164 Q 128 172 112 164 Z" fill="%s" stroke="%s" '
            'stroke-width="3" stroke-linejoin="round"/>' % (c("#c4344a"), c("#7a1a2a")))


def robot(c):
    # the computer opponent: a friendly robot with an antenna
    metal, metal_dark, glow = "#b9c6d3", "#4c5d70", "#3fe0c5"
    return ('<path d="M 40 256 C 44 218 80 204 128 204 C 176 204 212 218 216 256 Z" fill="%s" '
            'stroke="%s" stroke-width="3"/>' % (c("#6c7f95"), c("#34424f")) +
            '<rect x="108" y="182" width="40" height="28" fill="%s"/>' % c(metal_dark) +
            '<path d="M 128 72 L 128 46" stroke="%s" stroke-width="5"/>' % c(metal_dark) +
            '<circle cx="128" cy="42" r="9" fill="%s" stroke="%s" stroke-width="3"/>'
            % (c("#ff6b5a"), c("#8a2a22")) +
            '<rect x="62" y="112" width="16" height="40" rx="6" fill="%s" stroke="%s" '
            'stroke-width="3"/>' % (c(metal_dark), c("#26313c")) +
            '<rect x="178" y="112" width="16" height="40" rx="6" fill="%s" stroke="%s" '
            'stroke-width="3"/>' % (c(metal_dark), c("#26313c")) +
            '<rect x="74" y="72" width="108" height="116" rx="26" fill="%s" stroke="%s" '
            'stroke-width="4"/>' % (c(metal), c(metal_dark)) +
            '<rect x="88" y="96" width="80" height="44" rx="14" fill="%s"/>' % c("#1f2a36") +
            '<circle cx="109" cy="118" r="10" fill="%s"/><circle cx="147" cy="118" r="10" '
            'fill="%s"/>' % (c(glow), c(glow)) +
            '<circle cx="112" cy="115" r="3" fill="%s"/><circle cx="150" cy="115" r="3" '
            'fill="%s"/>' % (c("#e8fffa"), c("#e8fffa")) +
            '<rect x="100" y="154" width="56" height="16" rx="8" fill="%s" stroke="%s" '
            'stroke-width="3"/>' % (c("#1f2a36"), c(metal_dark)) +
            "".join('<rect x="%d" y="158" width="6" height="8" rx="2" fill="%s"/>'
                    % (x, c(glow)) for x in (108, 119, 131, 142)) +
            '<circle cx="86" cy="82" r="3" fill="%s"/><circle cx="170" cy="82" r="3" fill="%s"/>'
            % (c(metal_dark), c(metal_dark)))


PORTRAITS = [
    ("#3aa6a0", gaucho),
    ("#f08a6c", flor),
    ("#9b7bd4", abuelo),
    ("#5cb85c", pelirroja),
    ("#f2a93b", gorra),
    ("#4a90d9", rodete),
    ("#2e3b4e", robot),  # the computer opponent: always last
]


def avatar_svg(index, grey):
    c = svgkit.grey if grey else (lambda x: x)
    bg, draw = PORTRAITS[index]
    clip = '<clipPath id="disc"><circle cx="128" cy="128" r="118"/></clipPath>'
    light = svgkit.mix(bg, "#ffffff", 0.35)
    grad = ('<radialGradient id="bg" cx="0.5" cy="0.35" r="0.7">'
            '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
            '</radialGradient>' % (c(light), c(bg)))
    body = ('<circle cx="128" cy="128" r="118" fill="url(#bg)"/>'
            '<g clip-path="url(#disc)">%s</g>'
            '<circle cx="128" cy="128" r="120" fill="none" stroke="%s" stroke-width="8"/>'
            '<circle cx="128" cy="128" r="125" fill="none" stroke="%s" stroke-width="3"/>'
            % (draw(c), c("#ffffff"), c(svgkit.mix(bg, "#000000", 0.5))))
    return svgkit.document(SIZE, SIZE, body, clip + grad)


def names():
    colour = ["avatar_%d" % i for i in range(len(PORTRAITS))]
    return colour, [n + "_gris" for n in colour]


def generate():
    svgkit.require_tools("rsvg-convert")
    os.makedirs(AVATARS_DIR, exist_ok=True)
    colour, grey = names()
    for i in range(len(PORTRAITS)):
        svgkit.render(avatar_svg(i, False), os.path.join(AVATARS_DIR, colour[i] + ".png"),
                      SIZE, SIZE)
        svgkit.render(avatar_svg(i, True), os.path.join(AVATARS_DIR, grey[i] + ".png"),
                      SIZE, SIZE)
    with open(os.path.join(AVATARS_DIR, "avatars.json"), "w", encoding="utf-8") as f:
        json.dump({"avatar": colour, "avatarBlancoYNegro": grey}, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    generate()
