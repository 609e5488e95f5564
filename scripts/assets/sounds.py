"""Short table sounds (assets/sounds/*.wav: 16-bit PCM, mono, 22050 Hz), synthesised here.

Soft bell and marimba-like tones with fast attacks and exponential decays, a filtered-noise
'slap' for a card put down, and tiny pops for the score keeper. Every sound is normalised to
-3 dBFS and faded to silence at both ends, so nothing clicks or clips.
"""

import math
import os
import random
import struct
import wave

import svgkit

RATE = 22050
PEAK = 0.70  # about -3 dBFS
SOUNDS_DIR = os.path.join(svgkit.ASSETS, "sounds")


def note(name):
    """Frequency of a note name such as 'A4' or 'C#5' (equal temperament, A4 = 440 Hz)."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = steps[name[0]]
    rest = name[1:]
    if rest[0] == "#":
        semis += 1
        rest = rest[1:]
    elif rest[0] == "b":
        semis -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((semis + 12 * (octave - 4)) / 12.0)


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def mix_into(buf, part, at):
    start = int(at * RATE)
    if len(buf) < start + len(part):
        buf.extend([0.0] * (start + len(part) - len(buf)))
    for i, v in enumerate(part):
        buf[start + i] += v


def release(samples, seconds=0.02):
    """Fades the last `seconds` to zero, so a part that stops early does not click."""
    m = min(len(samples), int(seconds * RATE))
    n = len(samples)
    for i in range(n - m, n):
        samples[i] *= (n - i) / m
    return samples


def tone(freq, seconds, decay=8.0, attack=0.006, partials=((1, 1.0), (2, 0.35), (3, 0.12)),
         glide=0.0):
    """A plucked/bell-like tone: a few harmonics, a short linear attack, exponential decay.
    `glide` bends the pitch by that ratio over the sound (0.1 = up 10 %)."""
    n = int(seconds * RATE)
    out = []
    phase = [0.0] * len(partials)
    for i in range(n):
        t = i / RATE
        f = freq * (1.0 + glide * t / seconds)
        env = min(1.0, t / attack) * math.exp(-decay * t)
        v = 0.0
        for k, (mult, amp) in enumerate(partials):
            phase[k] += 2 * math.pi * f * mult / RATE
            # upper partials die away sooner, which softens the tone
            v += amp * math.sin(phase[k]) * math.exp(-decay * (mult - 1) * 0.6 * t)
        out.append(v * env)
    return release(out)


def noise_burst(seconds, seed, cutoff=2500.0, decay=30.0):
    """Low-passed white noise with a fast decay: the swish of a card landing."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    alpha = 1.0 - math.exp(-2 * math.pi * cutoff / RATE)
    y1 = y2 = 0.0
    out = []
    for i in range(n):
        t = i / RATE
        # two one-pole stages: a gentler slope than one, so the swish has no hiss
        y1 += alpha * (rng.uniform(-1.0, 1.0) - y1)
        y2 += alpha * (y1 - y2)
        out.append(y2 * min(1.0, t / 0.002) * math.exp(-decay * t))
    return release(out, min(0.02, seconds / 3))


def finish(buf, fade=0.012):
    """Normalises to PEAK and fades both ends to zero."""
    top = max(abs(v) for v in buf) or 1.0
    k = PEAK / top
    n = len(buf)
    m = int(fade * RATE)
    out = []
    for i, v in enumerate(buf):
        g = 1.0
        if i < 32:
            g = i / 32.0
        if i > n - m:
            g = min(g, (n - i) / m)
        out.append(v * k * g)
    return out


def sequence(notes, step, length, **kw):
    buf = []
    for i, name in enumerate(notes):
        mix_into(buf, tone(note(name), length, **kw), i * step)
    return buf


def chord(names, at, length, buf, gain=1.0, **kw):
    for name in names:
        mix_into(buf, [v * gain / len(names) * 1.6 for v in tone(note(name), length, **kw)], at)


# ---------------------------------------------------------------------------------------------

def i_call():
    # the player sings a call: two bright rising notes
    return sequence(["E5", "A5"], 0.09, 0.40, decay=7.0)


def enemy_call():
    # the opponent's call: lower, rounder, falling
    return sequence(["D5", "A4"], 0.11, 0.45, decay=6.5,
                    partials=((1, 1.0), (2, 0.18), (4, 0.06)))


def play_card():
    buf = noise_burst(0.16, seed=11, cutoff=2200.0, decay=28.0)
    mix_into(buf, [v * 0.5 for v in tone(150.0, 0.10, decay=40.0, partials=((1, 1.0),))], 0.004)
    return buf


def quiero():
    # accepting: a quick major arpeggio
    return sequence(["C5", "E5", "G5"], 0.07, 0.42, decay=7.5)


def no_quiero():
    # refusing: a soft falling minor third, muted
    return sequence(["G4", "E4"], 0.12, 0.42, decay=7.0,
                    partials=((1, 1.0), (2, 0.15), (3, 0.05)))


def open_menu():
    # a panel slides open: a short upward swoop
    return tone(520.0, 0.16, decay=18.0, glide=0.45, partials=((1, 1.0), (2, 0.2)))


def win_game():
    buf = sequence(["C5", "E5", "G5"], 0.12, 0.5, decay=6.0)
    chord(["C5", "E5", "G5", "C6"], 0.40, 0.90, buf, decay=3.2)
    return buf


def lose_game():
    buf = sequence(["G4", "F#4", "F4"], 0.22, 0.5, decay=5.0,
                   partials=((1, 1.0), (2, 0.2), (3, 0.05)))
    mix_into(buf, tone(note("E4"), 0.70, decay=3.5, partials=((1, 1.0), (2, 0.2))), 0.66)
    return buf


def button_click():
    buf = tone(1800.0, 0.045, decay=120.0, attack=0.001, partials=((1, 1.0),))
    mix_into(buf, [v * 0.3 for v in noise_burst(0.02, seed=5, cutoff=6000.0, decay=200.0)], 0)
    return buf


def score_plus():
    return tone(660.0, 0.14, decay=22.0, glide=0.35, partials=((1, 1.0), (2, 0.25)))


def score_minus():
    return tone(620.0, 0.14, decay=22.0, glide=-0.3, partials=((1, 1.0), (2, 0.25)))


def menu_exit():
    # leaving a screen: a short downward swoop
    return tone(700.0, 0.22, decay=14.0, glide=-0.4, partials=((1, 1.0), (2, 0.2)))


def page_turn():
    # a help page slides in: a paper swish that swells and fades
    rng = random.Random(23)
    n = int(0.24 * RATE)
    out = []
    y1 = y2 = 0.0
    for i in range(n):
        t = i / 0.24 / RATE
        cutoff = 900.0 + 2600.0 * t
        alpha = 1.0 - math.exp(-2 * math.pi * cutoff / RATE)
        y1 += alpha * (rng.uniform(-1.0, 1.0) - y1)
        y2 += alpha * (y1 - y2)
        out.append(y2 * math.sin(math.pi * t) ** 2)
    return out


def right_answer():
    buf = sequence(["G5", "C6"], 0.10, 0.45, decay=7.0)
    mix_into(buf, [v * 0.4 for v in tone(note("E6"), 0.3, decay=10.0)], 0.16)
    return buf


def wrong_answer():
    # two soft low notes with a hollow (odd-partial) colour
    return sequence(["A3", "A3"], 0.16, 0.30, decay=9.0,
                    partials=((1, 1.0), (3, 0.3), (5, 0.1)))


SOUNDS = [
    ("i_call", i_call), ("enemy_call", enemy_call), ("play_card", play_card),
    ("quiero", quiero), ("no_quiero", no_quiero), ("open_menu", open_menu),
    ("win_game", win_game), ("lose_game", lose_game), ("button_click", button_click),
    ("score_plus", score_plus), ("score_minus", score_minus),
    # other screens: leaving a screen, the help's page turn, the trivia's answers
    ("menu_exit", menu_exit), ("page_turn", page_turn), ("right_answer", right_answer),
    ("wrong_answer", wrong_answer),
]


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, v)) * 32767)))
                               for v in samples))


def generate():
    os.makedirs(SOUNDS_DIR, exist_ok=True)
    for name, make in SOUNDS:
        write_wav(os.path.join(SOUNDS_DIR, name + ".wav"), finish(make()))


if __name__ == "__main__":
    generate()
