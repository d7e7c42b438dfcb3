#!/usr/bin/env python3
"""Regenerates the benchmark's test pictures with ImageMagick (deterministic):

desktop.png  3840x2160: wallpaper gradient, code editor, web page, terminal, task bar, with
             anti-aliased text; its top-left 1920x1080 is a desktop of its own.
photo.png    1920x1080: fractal plasma, as noisy as a camera photo; the benchmark mirrors
             it to fill larger screens.
"""
import pathlib
import random
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
SOURCES = sorted((HERE.parent.parent / "src").rglob("*.cpp"))
MONO = "DejaVu-Sans-Mono"
SANS = "DejaVu-Sans"
rng = random.Random(7)
code_lines = [line.rstrip().replace("\\", "\\\\").replace("'", "\\'")
              for path in SOURCES for line in path.read_text().splitlines()] or ["int main() {}"]
words = ("la cámara el examen pantalla conexión estudiante cuestionario envío monitoreo red "
         "dirección servidor tiempo respuesta imagen audio micrófono plataforma código").split()


def text(x, y, colour, font, size, s):
    return f"fill '{colour}' font '{font}' font-size {size} text {x},{y} '{s}'\n"


def window(x, y, w, h, title, body):
    out = f"fill '#2b2b2b' rectangle {x},{y} {x + w},{y + 34}\n"
    out += text(x + 14, y + 24, "#dddddd", SANS, 16, title)
    for i, c in enumerate(("#ff5f56", "#ffbd2e", "#27c93f")):
        out += f"fill '{c}' circle {x + w - 80 + i * 24},{y + 17} {x + w - 73 + i * 24},{y + 17}\n"
    out += f"fill '{body}' rectangle {x},{y + 34} {x + w},{y + h}\n"
    return out


def editor(x, y, w, h):
    out = window(x, y, w, h, "capture_screen.cpp - editor", "#1e1e1e")
    out += f"fill '#252526' rectangle {x},{y + 34} {x + 220},{y + h}\n"
    for i, name in enumerate(p.name for p in SOURCES[:40]):
        out += text(x + 16, y + 64 + i * 22, "#cccccc", SANS, 14, name)
    start = rng.randrange(len(code_lines))
    palette = ("#d4d4d4", "#569cd6", "#ce9178", "#6a9955", "#dcdcaa", "#c586c0")
    for i in range((h - 50) // 22):
        line = code_lines[(start + i) % len(code_lines)][:(w - 300) // 9]
        out += text(x + 232, y + 62 + i * 22, "#858585", MONO, 14, f"{i + 1:4d}")
        out += text(x + 290, y + 62 + i * 22, rng.choice(palette), MONO, 15, line)
    return out


def web_page(x, y, w, h):
    out = window(x, y, w, h, "Campus virtual - navegador", "#ffffff")
    out += f"fill '#0f6cbf' rectangle {x},{y + 34} {x + w},{y + 100}\n"
    out += text(x + 30, y + 78, "#ffffff", SANS, 26, "Campus virtual")
    out += f"fill '#f2f4f7' rectangle {x},{y + 100} {x + 300},{y + h}\n"
    for i in range(20):
        out += text(x + 24, y + 140 + i * 34, "#1d2125", SANS, 16, " ".join(rng.sample(words, 2)))
    cy = y + 150
    while cy < y + h - 40:
        if rng.random() < 0.2:
            out += text(x + 340, cy + 10, "#1d2125", SANS, 28, " ".join(rng.sample(words, 4)).capitalize())
            cy += 52
        for _ in range(rng.randrange(3, 7)):
            if cy >= y + h - 40:
                break
            n = (w - 400) // 80
            out += text(x + 340, cy, "#343a40", SANS, 16, " ".join(rng.choice(words) for _ in range(n)))
            cy += 26
        cy += 18
    return out


def terminal(x, y, w, h):
    out = window(x, y, w, h, "terminal", "#0c0c0c")
    for i in range((h - 50) // 20):
        if i % 4 == 0:
            line = f"user@pc:~/qorvel$ make -j2 capture_{rng.randrange(1000)}"
            colour = "#4ec94e"
        else:
            line = f"[{rng.randrange(100):3d}%] Building CXX object src/lib/{rng.choice(words)}.cpp.o"
            colour = "#cccccc"
        out += text(x + 12, y + 58 + i * 20, colour, MONO, 14, line[: (w - 20) // 8])
    return out


def desktop():
    mvg = editor(60, 40, 1100, 700)
    mvg += web_page(1000, 120, 1500, 1200)
    mvg += terminal(200, 760, 1300, 600)
    mvg += editor(2560, 200, 1200, 1300)
    mvg += terminal(1700, 1380, 1900, 680)
    mvg += web_page(100, 1400, 1500, 700)
    mvg += "fill '#1f1f1f' rectangle 0,2112 3840,2160\n"  # task bar (4K)
    mvg += "fill '#1f1f1f' rectangle 0,1040 1920,1080\n"  # task bar (top-left desktop)
    for i in range(12):
        mvg += f"fill '#{rng.randrange(0x404040, 0xffffff):06x}' rectangle {20 + i * 52},1046 {56 + i * 52},1074\n"
    mvg += text(1820, 1066, "#ffffff", SANS, 14, "14:05")
    # One -draw per batch of lines: an argument may not exceed 128 KiB, and ImageMagick's
    # policy refuses drawing files.
    draws, batch = [], []
    for line in mvg.splitlines():
        batch.append(line)
        if sum(map(len, batch)) > 60000:
            draws += ["-draw", "\n".join(batch)]
            batch = []
    if batch:
        draws += ["-draw", "\n".join(batch)]
    subprocess.run(["convert", "-size", "3840x2160", "gradient:#1d3b5e-#6b8fb8", *draws,
                    "-depth", "8", "-type", "TrueColor", "-define", "png:color-type=2",
                    str(HERE / "desktop.png")], check=True)


def photo():
    subprocess.run(["convert", "-seed", "4242", "-size", "1920x1080", "plasma:fractal",
                    "-blur", "0x0.6", "-depth", "8", "-type", "TrueColor",
                    "-define", "png:color-type=2", str(HERE / "photo.png")], check=True)


desktop()
photo()
