"""The reference panel of render_bench drawn with Pillow, the way a Python
implementation of the element pass would: one full-frame layer per drawn
element or text run, composited over its bounding box, then RGB565 encoding
with numpy and a 47-byte block comparison. Prints the median frame time in ms.

usage: pillow_panel.py <scene.json> <frames>
"""
import json
import statistics
import sys
import time

import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFont

W, H = 960, 376
BLOCK = 47


def main():
    scene = json.load(open(sys.argv[1], encoding="utf-8"))
    frames = int(sys.argv[2])
    background = Image.open(scene["background"]).convert("RGBA")
    kong = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    pictures = {}
    fonts = {}

    def picture(name):
        if name not in pictures:
            img = Image.open(scene["img_dir"] + "/" + name).convert("RGBA")
            pictures[name] = (img, img.getchannel("A"))
        return pictures[name]

    def font(el):
        size = int(el["fontSize"])
        path = scene["font_dir"] + "/" + el["fontFamily"] + ".ttf" if "font_dir" in scene else scene["font"]
        if (path, size) not in fonts:
            fonts[(path, size)] = ImageFont.truetype(path, size)
        return fonts[(path, size)]

    def fmt(value, el):
        i, d = el["integerDigits"], el["decimalDigits"]
        if i == -1 and d == -1:
            return str(value)
        x = float(value)
        if d > 0:
            s = f"{x:.{d}f}"
            ip, dp = s.split(".")
        else:
            ip, dp = str(int(x)), ""
        if i > 0:
            ip = "9" * i if len(ip) > i else ip.zfill(i)
        return ip + ("." + dp if d > 0 else "")

    previous = None
    times = []
    for frame_no in range(frames):
        values = {k: v[frame_no % len(v)] for k, v in scene["values"].items()}
        t0 = time.perf_counter()
        frame = background.copy()
        layers = []
        text_run_ended = True
        run = None
        for el in scene["sensor"]:
            value = values.get(el["label"], "")
            mode = el["mode"]
            if mode == 1:
                if text_run_ended:
                    run, listed, text_run_ended = kong.copy(), False, False
                text = fmt(value, el) + el.get("unit", "")
                f = font(el)
                asc, desc = f.getmetrics()
                tw = f.getlength(text)
                th = asc + desc
                if el["textAlign"] == "left":
                    tx = el["x"]
                elif el["textAlign"] == "right":
                    tx = el["x"] + el["width"] - tw
                else:
                    tx = el["x"] + (el["width"] - tw) / 2
                ty = el["y"] + (el["height"] - th) / 2
                draw = ImageDraw.Draw(run)
                draw.text((tx, ty), text, font=f, fill=el["fontColor"])
                if el.get("fontWeight") == "bold":
                    draw.text((tx + 1, ty), text, font=f, fill=el["fontColor"])
                if not listed:
                    layers.append(run)
                    listed = True
            elif mode == 2:
                v = float(value)
                if v <= el["minValue"]:
                    continue
                text_run_ended = True
                img, _ = picture(el["pic"])
                p = (v - el["minValue"]) / (el["maxValue"] - el["minValue"]) if v < el["maxValue"] else 1.0
                span = (el["maxAngle"] - el["minAngle"]) * p
                start, end = el["minAngle"] - 90, el["minAngle"] + span - 90
                if el.get("direction", 1) == 2:
                    start, end = 360 - el["minAngle"] - span - 90, 360 - el["minAngle"] - 90
                mask = Image.new("L", img.size, 0)
                ImageDraw.Draw(mask).pieslice([(0, 0), img.size], start, end, fill=255)
                layer = kong.copy()
                layer.paste(img, (el["x"] - img.width // 2, el["y"] - img.height // 2), mask)
                layers.append(layer)
            elif mode == 3:
                v = float(value)
                if v <= el["minValue"]:
                    continue
                text_run_ended = True
                img, alpha = picture(el["pic"])
                cur = max(el["minValue"], min(v, el["maxValue"]))
                p = (cur - el["minValue"]) / (el["maxValue"] - el["minValue"])
                w, h = img.size
                direction = el.get("direction", 1)
                c = max(1, round((w if direction <= 2 else h) * p))
                corners = {1: [(0, 0), (c, h)], 2: [(w - c, 0), (w, h)], 3: [(0, 0), (w, c)], 4: [(0, h - c), (w, h)]}
                mask = Image.new("L", img.size, 0)
                ImageDraw.Draw(mask).rectangle(corners[direction], fill=255)
                revealed = img.copy()
                revealed.putalpha(ImageChops.multiply(alpha, mask))
                layer = kong.copy()
                layer.paste(revealed, (el["x"], el["y"]))
                layers.append(layer)
            elif mode == 4:
                text_run_ended = True
                import math
                img, _ = picture(el["pic"])
                v = float(value)
                cur = max(el["minValue"], min(v, el["maxValue"]))
                p = (cur - el["minValue"]) / (el["maxValue"] - el["minValue"])
                sign = -1 if el.get("direction", 1) == 2 else 1
                angle = sign * (el["minAngle"] + p * (el["maxAngle"] - el["minAngle"]))
                r = math.radians(angle)
                ox = el["xz_x"] * math.cos(r) - el["xz_y"] * math.sin(r)
                oy = el["xz_x"] * math.sin(r) + el["xz_y"] * math.cos(r)
                rotated = img.rotate(-angle, resample=Image.BICUBIC, expand=True)
                layer = kong.copy()
                layer.paste(rotated, (el["x"] + int(ox) - rotated.width // 2, el["y"] + int(oy) - rotated.height // 2), rotated)
                layers.append(layer)
        for layer in layers:
            box = layer.getbbox()
            if box:
                frame.alpha_composite(layer.crop(box), dest=box[:2])
        arr = np.asarray(frame)
        r = arr[..., 0].astype(np.uint16)
        g = arr[..., 1].astype(np.uint16)
        b = arr[..., 2].astype(np.uint16)
        encoded = (((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)).astype("<u2").tobytes()
        blocks = [encoded[i:i + BLOCK] for i in range(0, len(encoded), BLOCK)]
        changed = [i for i in range(len(blocks)) if previous is None or blocks[i] != previous[i]]
        previous = blocks
        times.append(time.perf_counter() - t0)
        del changed
    print(f"{statistics.median(times) * 1000:.4f}")


if __name__ == "__main__":
    main()
